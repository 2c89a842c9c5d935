// Time to first audio for a 12-word English sentence: G2P, tokenisation (ids, padding and the
// style row), inference and playback start, against the same inference through a bare ONNX
// Runtime session in the same process.
//
//   tests/tools/with-pulse build/dev/bench/tutor_voice/tutor_voice_bench [runs]   (default 50)
//
// Goal: the program's overhead beyond inference (everything but the bare session's run) at
// most 10 ms. Without a sound server the playback start is left out and said so.
#include <onnxruntime_cxx_api.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_report.hpp"
#include "tavro/tutor_voice/audio_output.hpp"
#include "tavro/tutor_voice/kokoro.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace tavro::tutor_voice;

constexpr const char* kSentence = "The quick brown fox jumps over the lazy dog near the quiet river.";
constexpr const char* kVoice = "af_aoede";

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// Takes a copy, so sorting leaves the caller's run order alone. With an even count it picks the
// upper of the two middle values: 50 runs give index 25, the 26th smallest. An empty vector gives
// 0 instead of an out-of-range read.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is not a number, and the floor of 1 turns that into one measured
  // run, so the medians below have a value to work on.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  const std::string dir = TAVRO_FIXTURE_DIR;
  auto kokoro = Kokoro::load(dir + "/kokoro.onnx", dir + "/voices.bin", dir + "/config.json");
  if (!kokoro) {
    std::fprintf(stderr, "load: %s\n", kokoro.error().c_str());
    return 1;
  }
  auto output = open_default_output();
  if (!output) std::printf("no sound server (%s): playback start not measured\n", output.error().c_str());

  // The bare session: same model, same inputs, nothing of ours around the run.
  Ort::Env env(ORT_LOGGING_LEVEL_WARNING, "bench");
  // The session is declared after env, so it is destroyed first, as the runtime requires.
  Ort::Session bare(env, (dir + "/kokoro.onnx").c_str(), Ort::SessionOptions{});
  Ort::MemoryInfo mem = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);

  std::vector<double> g2p, tok, infer, play, total, bare_ms;
  double cold = 0;  // the first run: reads the voice from the archive, warms the session
  std::size_t ids_count = 0, samples_count = 0;
  // Passes -3 to -1 do the full work but leave at the continue below, so the default makes 53
  // passes and records 50.
  for (int i = -3; i < runs; ++i) {  // three warm-up runs
    auto t0 = Clock::now();
    const std::string phonemes = (*kokoro)->phonemize(kSentence, "en");
    const double t_g2p = ms_since(t0);

    auto t1 = Clock::now();
    const auto ids = (*kokoro)->token_ids(phonemes);
    const auto padded = pad_ids(ids);
    // The style is asked for with the count before padding, so ids must be kept beside padded.
    auto style = (*kokoro)->style(kVoice, ids.size());
    const double t_tok = ms_since(t1);
    if (!style) {
      std::fprintf(stderr, "style: %s\n", style.error().c_str());
      return 1;
    }

    auto t2 = Clock::now();
    auto samples = (*kokoro)->run(padded, *style, 1.0f);
    const double t_infer = ms_since(t2);
    if (!samples) {
      std::fprintf(stderr, "run: %s\n", samples.error().c_str());
      return 1;
    }
    ids_count = ids.size();
    // Read here because the samples are moved into play() below.
    samples_count = samples->size();

    // Stays 0 without a sound server, which keeps the play vector as long as the others.
    double t_play = 0;
    if (output) {
      auto t3 = Clock::now();
      auto p = (*output)->play(std::move(samples).value(), kVoiceSampleRate);
      t_play = ms_since(t3);
      if (!p) {
        std::fprintf(stderr, "play: %s\n", p.error().c_str());
        return 1;
      }
      (*p)->stop();
    }
    // Measured from t0 instead of summed, so work between the stage timers counts too.
    const double t_total = ms_since(t0);

    // The same inference through the bare session.
    std::vector<std::int64_t> in_ids = padded;
    // The tensors below wrap these buffers without copying them, so ids, style and speed must
    // outlive Run. The copies are made before t4 so that they are not charged to the bare run.
    std::vector<float> in_style = *style;
    float speed = 1.0f;
    const std::array<std::int64_t, 2> ids_shape{1, static_cast<std::int64_t>(in_ids.size())};
    const std::array<std::int64_t, 2> style_shape{1, 256};
    const std::array<std::int64_t, 1> speed_shape{1};
    auto t4 = Clock::now();
    std::array<Ort::Value, 3> inputs{
        Ort::Value::CreateTensor<std::int64_t>(mem, in_ids.data(), in_ids.size(), ids_shape.data(), 2),
        Ort::Value::CreateTensor<float>(mem, in_style.data(), in_style.size(), style_shape.data(), 2),
        Ort::Value::CreateTensor<float>(mem, &speed, 1, speed_shape.data(), 1)};
    // Names pair with inputs by position, so both arrays must keep the same order.
    const std::array<const char*, 3> names{"input_ids", "style", "speed"};
    const char* out_name = "waveform";
    auto out = bare.Run(Ort::RunOptions{nullptr}, names.data(), inputs.data(), 3, &out_name, 1);
    const double t_bare = ms_since(t4);
    if (out.empty()) return 1;

    // Must come before the warm-up skip, since the first pass is itself a warm-up.
    if (i == -3) cold = t_total;
    if (i < 0) continue;
    g2p.push_back(t_g2p);
    tok.push_back(t_tok);
    infer.push_back(t_infer);
    play.push_back(t_play);
    total.push_back(t_total);
    bare_ms.push_back(t_bare);
  }

  // A difference of two medians, not a median of per-run differences: 130 ms in total against 122
  // ms bare gives 8 and meets the goal. Extra time inside Kokoro::run counts as overhead too.
  const double overhead = median(total) - median(bare_ms);
  std::printf("sentence: \"%s\" (12 words, %zu ids, %zu samples)\n", kSentence, ids_count, samples_count);
  std::printf("medians over %d runs, milliseconds:\n", runs);
  std::printf("  G2P (espeak-ng)              %8.3f\n", median(g2p));
  std::printf("  tokenisation + style row     %8.3f\n", median(tok));
  std::printf("  inference (Kokoro::run)      %8.3f\n", median(infer));
  std::printf("  playback start               %8.3f%s\n", median(play), output ? "" : " (no sound server)");
  std::printf("  time to first audio          %8.3f  (first run, voice read from the archive: %.3f)\n",
              median(total), cold);
  std::printf("  bare ONNX Runtime session    %8.3f\n", median(bare_ms));
  // The 1e-9 floor keeps the ratio from dividing by zero.
  std::printf("  overhead beyond inference    %8.3f (goal <= 10)  ratio to bare run %.2fx\n", overhead,
              median(total) / std::max(median(bare_ms), 1e-9));
  // The goal's outcome is passed on as the last argument; the exit status below does not depend on
  // it.
  tavro::bench::report("tutor_voice.overhead", tavro::bench::amount(median(total), "ms to first audio"),
                       tavro::bench::amount(median(bare_ms), "ms bare run"), median(total) / std::max(median(bare_ms), 1e-9),
                       "overhead <= 10 ms", overhead <= 10.0);
  return 0;
}
