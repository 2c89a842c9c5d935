// Replays a WAV file through the capture's normaliser and the worker's segmenter with the
// worker's settings, and prints, for each utterance the worker would hand to recognition,
// how much audio lies between the segment's first chunk and the chunk that ended it. The
// end-to-end benchmark subtracts that span from the program's own end-to-end time.
//
//     e2e-segment-spans FILE.wav [RMS END_SIL_MS MAX_SEG_MS]
//
// One line per segment: "segment N first_seq A ended_by_seq C span_ms S reason R".
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tavro/audio/normalizer.hpp"
#include "tavro/audio/speech_segmenter.hpp"

namespace {

struct Wav {
  std::uint32_t rate = 0;
  unsigned channels = 0;
  std::vector<float> samples;  // interleaved, [-1, 1]
};

std::uint32_t le32(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// 16-bit PCM RIFF/WAVE, the form espeak-ng and sox write. A data size of 0 or past the end
// (streamed writers leave it unset) reads to the end of the file.
std::optional<Wav> read_wav(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
    return std::nullopt;
  Wav w;
  unsigned bits = 0;
  std::size_t at = 12;
  while (at + 8 <= b.size()) {
    const std::uint32_t size = le32(&b[at + 4]);
    const std::size_t body = at + 8;
    if (std::memcmp(&b[at], "fmt ", 4) == 0 && body + 16 <= b.size()) {
      if (le16(&b[body]) != 1) return std::nullopt;  // PCM only
      w.channels = le16(&b[body + 2]);
      w.rate = le32(&b[body + 4]);
      bits = le16(&b[body + 14]);
    } else if (std::memcmp(&b[at], "data", 4) == 0) {
      if (bits != 16 || w.channels == 0) return std::nullopt;
      std::size_t end = (size == 0 || body + size > b.size()) ? b.size() : body + size;
      for (std::size_t i = body; i + 1 < end; i += 2)
        w.samples.push_back(static_cast<float>(static_cast<std::int16_t>(le16(&b[i]))) / 32768.0f);
      return w;
    }
    at = body + size + (size & 1);
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 5) {
    std::fprintf(stderr, "usage: e2e-segment-spans FILE.wav [RMS END_SIL_MS MAX_SEG_MS]\n");
    return 64;
  }
  const float rms = argc == 5 ? std::strtof(argv[2], nullptr) : 300.0f;
  const auto end_sil = static_cast<std::uint32_t>(argc == 5 ? std::strtoul(argv[3], nullptr, 10) : 700);
  const auto max_seg = static_cast<std::uint32_t>(argc == 5 ? std::strtoul(argv[4], nullptr, 10) : 6000);
  auto wav = read_wav(argv[1]);
  if (!wav) {
    std::fprintf(stderr, "e2e-segment-spans: %s is not a 16-bit PCM WAV file\n", argv[1]);
    return 1;
  }

  using namespace tavro::audio;
  Normalizer normalizer(AudioSource::SystemOutput, wav->rate, wav->channels);
  std::vector<AudioChunk> chunks;
  // The live capture runs before and after the file plays: a second of silence on each side
  // fills the pre-roll as it would be filled live and lets the last utterance end.
  std::vector<float> silence(std::size_t(wav->rate) * wav->channels, 0.0f);
  normalizer.process(silence, chunks);
  normalizer.process(wav->samples, chunks);
  normalizer.process(silence, chunks);

  SpeechSegmenter segmenter(EnergyVad(VadConfig{rms, 3, end_sil}), AudioSource::SystemOutput, max_seg);
  int n = 0;
  auto print = [&](const SpeechSegment& s, std::uint64_t ended_by) {
    static const char* reasons[] = {"silence", "max_length", "flush"};
    std::printf("segment %d first_seq %llu ended_by_seq %llu span_ms %llu reason %s\n", n++,
                static_cast<unsigned long long>(s.start_seq), static_cast<unsigned long long>(ended_by),
                static_cast<unsigned long long>((ended_by - s.start_seq) * 20), reasons[static_cast<int>(s.reason)]);
  };
  for (const AudioChunk& c : chunks)
    for (const auto& ev : segmenter.push(c))
      if (ev.kind == SegmentEvent::Kind::Segment) print(ev.segment, c.seq);
  if (auto s = segmenter.flush()) print(*s, chunks.empty() ? 0 : chunks.back().seq);
  return 0;
}
