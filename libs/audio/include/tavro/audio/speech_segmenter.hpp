#pragma once
// Gathers chunks into utterances for recognition: keeps 100 ms of pre-roll from before the
// onset, ends a segment after the detector's silence or at the maximum length.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "tavro/audio/audio_chunk.hpp"
#include "tavro/audio/energy_vad.hpp"

namespace tavro::audio {

enum class SegmentReason { SilenceEnd = 0, MaxLength = 1, Flush = 2 };

struct SpeechSegment {
  std::vector<std::int16_t> samples;  // 16 kHz mono
  std::chrono::steady_clock::time_point start;  // capture instant of the first chunk
  std::uint64_t start_seq = 0;
  std::uint64_t end_seq = 0;
  AudioSource source = AudioSource::SystemOutput;
  SegmentReason reason = SegmentReason::SilenceEnd;
};

struct SegmentEvent {
  // SpeechStart: an utterance begins, or goes on after a length cut.
  enum class Kind { SpeechStart, Segment };
  Kind kind = Kind::SpeechStart;
  SpeechSegment segment;  // only for Kind::Segment
};

class SpeechSegmenter {
 public:
  inline static constexpr std::size_t kPrerollChunks = 5;

  SpeechSegmenter(EnergyVad vad, AudioSource source, std::uint32_t max_seg_ms);

  // 0, 1 or 2 events, in order.
  std::vector<SegmentEvent> push(const AudioChunk& chunk);
  // Hands over the utterance in progress, if it holds any audio.
  std::optional<SpeechSegment> flush();
  // Drops the utterance in progress; the detector keeps its state.
  void discard();

  std::size_t max_samples() const { return max_samples_; }
  bool in_utterance() const { return in_utterance_; }

 private:
  SpeechSegment take_segment(SegmentReason reason);

  EnergyVad vad_;
  AudioSource source_;
  std::size_t max_samples_;
  std::vector<std::int16_t> buffer_;
  std::deque<AudioChunk> preroll_;
  bool in_utterance_ = false;
  std::chrono::steady_clock::time_point start_;
  std::uint64_t start_seq_ = 0;
  std::uint64_t end_seq_ = 0;
};

}  // namespace tavro::audio
