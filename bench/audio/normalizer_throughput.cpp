// Throughput of the normaliser and the segmenter over one hour of 48 kHz stereo float audio,
// against a plain pass that only reads and sums the same buffer in the same process.
//
//   audio_normalizer_bench [minutes]   (default 60)
//
// Goals: at least 1000x real time, and within 10x of the plain pass.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <span>
#include <vector>

#include "bench_report.hpp"
#include "tavro/audio/normalizer.hpp"
#include "tavro/audio/speech_segmenter.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using tavro::audio::AudioChunk;
using tavro::audio::AudioSource;

constexpr unsigned kRate = 48000;
constexpr unsigned kChannels = 2;
constexpr unsigned kBlockSeconds = 60;  // the buffer is one minute, played again and again
constexpr std::size_t kDeviceFrames = kRate / 100;  // 10 ms per device read

// Speech-like audio: 2.5 s of loud tones and noise, then 1.5 s of near silence.
std::vector<float> make_buffer() {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  std::vector<float> v(std::size_t(kRate) * kBlockSeconds * kChannels);
  for (std::size_t f = 0; f < v.size() / kChannels; ++f) {
    const double t = static_cast<double>(f) / kRate;
    const bool loud = std::fmod(t, 4.0) < 2.5;
    const float base = loud ? static_cast<float>(0.3 * std::sin(t * 2 * M_PI * 220) + 0.1 * std::sin(t * 2 * M_PI * 1330))
                            : 0.0f;
    for (unsigned c = 0; c < kChannels; ++c) v[f * kChannels + c] = base + noise(rng) * (loud ? 0.05f : 0.0005f);
  }
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned minutes = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 60;
  const std::vector<float> buffer = make_buffer();
  const double audio_seconds = minutes * 60.0;

  // Plain pass: read and sum the same samples.
  auto t0 = Clock::now();
  double checksum = 0;
  for (unsigned m = 0; m < minutes; ++m) {
    float sum = 0;
    for (float x : buffer) sum += x;
    checksum += sum;
  }
  const double plain = std::chrono::duration<double>(Clock::now() - t0).count();

  // Normaliser and segmenter, fed in device-sized runs as the capture does.
  tavro::audio::Normalizer normalizer(AudioSource::SystemOutput, kRate, kChannels);
  tavro::audio::SpeechSegmenter segmenter(tavro::audio::EnergyVad(tavro::audio::VadConfig{300.0f, 3, 700}),
                                          AudioSource::SystemOutput, 6000);
  std::vector<AudioChunk> chunks;
  std::size_t chunk_count = 0, segments = 0, segment_samples = 0;
  t0 = Clock::now();
  const std::span<const float> all(buffer);
  for (unsigned m = 0; m < minutes; ++m) {
    for (std::size_t at = 0; at < all.size(); at += kDeviceFrames * kChannels) {
      chunks.clear();
      normalizer.process(all.subspan(at, std::min(kDeviceFrames * kChannels, all.size() - at)), chunks);
      for (const AudioChunk& c : chunks) {
        ++chunk_count;
        for (auto& e : segmenter.push(c)) {
          if (e.kind == tavro::audio::SegmentEvent::Kind::Segment) {
            ++segments;
            segment_samples += e.segment.samples.size();
          }
        }
      }
    }
  }
  const double full = std::chrono::duration<double>(Clock::now() - t0).count();

  std::printf("audio: %u min of %u Hz %u ch float (%zu chunks, %zu segments, %.0f s of speech)\n", minutes,
              kRate, kChannels, chunk_count, segments, segment_samples / 16000.0);
  std::printf("plain read+sum:       %8.3f s  (%.0fx real time)  [checksum %.3g]\n", plain,
              audio_seconds / plain, checksum);
  std::printf("normaliser+segmenter: %8.3f s  (%.0fx real time, goal >= 1000x)\n", full, audio_seconds / full);
  std::printf("ratio to plain pass:  %8.2fx  (goal <= 10x)\n", full / plain);
  using tavro::bench::amount;
  tavro::bench::report("audio.normalizer_speed", amount(audio_seconds / full, "x real time"), "1 x real time",
                       audio_seconds / full, ">= 1000x real time", audio_seconds / full >= 1000);
  tavro::bench::report("audio.normalizer_vs_plain", amount(full, "s"), amount(plain, "s plain pass"), full / plain,
                       "<= 10", full / plain <= 10);
  return 0;
}
