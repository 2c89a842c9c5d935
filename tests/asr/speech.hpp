#pragma once
// Speech for the recogniser's tests: espeak-ng writes a WAV, which is read and resampled to
// 16 kHz mono here.
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tavro/testing/temp_dir.hpp"

namespace tavro::testing {

struct Pcm {
  std::vector<std::int16_t> samples;
  std::uint32_t rate = 0;
};

// A 16-bit PCM WAV (the only kind espeak-ng writes); empty on anything else.
inline Pcm read_wav(const std::filesystem::path& file) {
  const std::string b = read_file(file);
  Pcm out;
  if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) return out;
  auto u32 = [&](std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
  };
  std::uint16_t channels = 1;
  for (std::size_t at = 12; at + 8 <= b.size();) {
    const std::string id = b.substr(at, 4);
    const std::uint32_t len = u32(at + 4);
    if (id == "fmt ") {
      std::memcpy(&channels, b.data() + at + 10, 2);
      out.rate = u32(at + 12);
    } else if (id == "data") {
      const std::size_t n = std::min<std::size_t>(len, b.size() - at - 8) / 2 / channels;
      out.samples.resize(n);
      for (std::size_t i = 0; i < n; ++i)
        std::memcpy(&out.samples[i], b.data() + at + 8 + i * 2 * channels, 2);
      break;
    }
    at += 8 + len + (len & 1);
  }
  return out;
}

inline std::vector<std::int16_t> resample(const Pcm& in, std::uint32_t rate) {
  std::vector<std::int16_t> out;
  if (in.rate == 0 || in.samples.empty()) return out;
  const double step = static_cast<double>(in.rate) / rate;
  const std::size_t n = static_cast<std::size_t>(in.samples.size() / step);
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double pos = i * step;
    const std::size_t k = static_cast<std::size_t>(pos);
    const double frac = pos - k;
    const double a = in.samples[k];
    const double b = k + 1 < in.samples.size() ? in.samples[k + 1] : a;
    out.push_back(static_cast<std::int16_t>(std::lround(a + (b - a) * frac)));
  }
  return out;
}

// Speaks text with espeak-ng (run directly, no shell) and answers 16 kHz samples.
inline std::vector<std::int16_t> speech_16k(const std::filesystem::path& dir, const std::string& text) {
  const std::string wav = (dir / "speech.wav").string();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::execlp("espeak-ng", "espeak-ng", "-w", wav.c_str(), text.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return resample(read_wav(wav), 16000);
}

}  // namespace tavro::testing
