// Loads a model through WhisperLocal and transcribes one 16 kHz mono 16-bit WAV, printing
// the load and transcription times:
//   asr_transcribe_once MODEL WAV LANG
#include <chrono>
#include <cstdio>
#include <string>

#include "tavro/asr/thread_count.hpp"
#include "tavro/asr/whisper_local.hpp"
#include "tavro/core/diag.hpp"
#include "tavro/testing/wav.hpp"

namespace {

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s MODEL WAV LANG\n", argv[0]);
    return 2;
  }
  tavro::set_diag_sink([](std::string_view) {});  // as whisper-cli -np: no library log
  const auto wav = tavro::testing::read_wav(argv[2]);
  if (!wav) {
    std::fprintf(stderr, "%s is not a 16-bit PCM WAV file\n", argv[2]);
    return 1;
  }

  auto t0 = std::chrono::steady_clock::now();
  auto w = tavro::asr::WhisperLocal::create(argv[1], std::string(argv[3]));
  const double load_ms = ms_since(t0);
  if (!w) {
    std::fprintf(stderr, "%s\n", w.error().display().c_str());
    return 1;
  }
  auto t1 = std::chrono::steady_clock::now();
  auto t = w->transcribe(wav->samples, wav->rate);
  const double transcribe_ms = ms_since(t1);
  if (!t) {
    std::fprintf(stderr, "%s\n", t.error().display().c_str());
    return 1;
  }
  std::printf("threads=%d load_ms=%.1f transcribe_ms=%.1f text=%s\n", tavro::asr::whisper_threads(),
              load_ms, transcribe_ms, t->text.c_str());
  return 0;
}
