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
#include <vector>

#include "tavro/audio/normalizer.hpp"
#include "tavro/audio/speech_segmenter.hpp"
#include "tavro/testing/wav.hpp"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 5) {
    std::fprintf(stderr, "usage: e2e-segment-spans FILE.wav [RMS END_SIL_MS MAX_SEG_MS]\n");
    return 64;
  }
  const float rms = argc == 5 ? std::strtof(argv[2], nullptr) : 300.0f;
  const auto end_sil = static_cast<std::uint32_t>(argc == 5 ? std::strtoul(argv[3], nullptr, 10) : 700);
  const auto max_seg = static_cast<std::uint32_t>(argc == 5 ? std::strtoul(argv[4], nullptr, 10) : 6000);
  const auto wav = tavro::testing::read_wav(argv[1]);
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
  std::vector<float> samples(wav->samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(wav->samples[i]) / 32768.0f;
  normalizer.process(samples, chunks);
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
