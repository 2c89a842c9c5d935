#pragma once
// Speech for the recogniser's tests: espeak-ng writes a WAV, which is read and resampled to
// 16 kHz mono here.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tavro/testing/espeak.hpp"
#include "tavro/testing/temp_dir.hpp"
#include "tavro/testing/wav.hpp"

namespace tavro::testing {

// The first channel, resampled linearly to `rate`.
inline std::vector<std::int16_t> resample(const Wav& in, std::uint32_t rate) {
  std::vector<std::int16_t> out;
  if (in.rate == 0 || in.channels == 0 || in.samples.empty()) return out;
  const std::size_t frames = in.samples.size() / in.channels;
  auto at = [&](std::size_t k) { return static_cast<double>(in.samples[k * in.channels]); };
  const double step = static_cast<double>(in.rate) / rate;
  const std::size_t n = static_cast<std::size_t>(frames / step);
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double pos = i * step;
    const std::size_t k = static_cast<std::size_t>(pos);
    const double frac = pos - k;
    const double a = at(k);
    const double b = k + 1 < frames ? at(k + 1) : a;
    out.push_back(static_cast<std::int16_t>(std::lround(a + (b - a) * frac)));
  }
  return out;
}

// Speaks text with espeak-ng and answers 16 kHz samples (none if that failed).
inline std::vector<std::int16_t> speech_16k(const std::filesystem::path& dir, const std::string& text) {
  const std::filesystem::path wav = dir / "speech.wav";
  speak_to_wav(wav, text);
  const auto pcm = read_wav(wav);
  return pcm ? resample(*pcm, 16000) : std::vector<std::int16_t>{};
}

}  // namespace tavro::testing
