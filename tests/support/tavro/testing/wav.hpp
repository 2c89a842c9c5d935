#pragma once
// Reads the WAV files that tests and benchmarks make with espeak-ng or sox.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace tavro::testing {

struct Wav {
  std::uint32_t rate = 0;
  unsigned channels = 0;
  std::vector<std::int16_t> samples;  // interleaved
};

// 16-bit PCM RIFF/WAVE only; nothing for anything else. A data size of 0 or past the end
// (streamed writers leave it unset) reads to the end of the file.
inline std::optional<Wav> read_wav(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto byte = [&](std::size_t at) { return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])); };
  auto le16 = [&](std::size_t at) { return static_cast<std::uint16_t>(byte(at) | byte(at + 1) << 8); };
  auto le32 = [&](std::size_t at) { return le16(at) | std::uint32_t(le16(at + 2)) << 16; };
  if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) return std::nullopt;
  Wav w;
  unsigned bits = 0;
  std::size_t at = 12;
  while (at + 8 <= b.size()) {
    const std::uint32_t size = le32(at + 4);
    const std::size_t body = at + 8;
    if (b.compare(at, 4, "fmt ") == 0 && body + 16 <= b.size()) {
      if (le16(body) != 1) return std::nullopt;  // PCM only
      w.channels = le16(body + 2);
      w.rate = le32(body + 4);
      bits = le16(body + 14);
    } else if (b.compare(at, 4, "data") == 0) {
      if (bits != 16 || w.channels == 0) return std::nullopt;
      const std::size_t end = (size == 0 || body + size > b.size()) ? b.size() : body + size;
      w.samples.reserve((end - body) / 2);
      for (std::size_t i = body; i + 1 < end; i += 2) w.samples.push_back(static_cast<std::int16_t>(le16(i)));
      return w;
    }
    at = body + size + (size & 1);
  }
  return std::nullopt;
}

}  // namespace tavro::testing
