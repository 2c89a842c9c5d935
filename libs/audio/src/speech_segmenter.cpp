#include "tavro/audio/speech_segmenter.hpp"

#include <algorithm>
#include <utility>

namespace tavro::audio {

SpeechSegmenter::SpeechSegmenter(EnergyVad vad, AudioSource source, std::uint32_t max_seg_ms)
    : vad_(std::move(vad)),
      source_(source),
      max_samples_(static_cast<std::size_t>(std::max<std::uint32_t>(max_seg_ms / 20, 1)) * kChunkSamples),
      start_(std::chrono::steady_clock::now()) {
  buffer_.reserve(max_samples_);
}

SpeechSegment SpeechSegmenter::take_segment(SegmentReason reason) {
  SpeechSegment seg;
  seg.samples = std::move(buffer_);
  buffer_ = {};
  seg.start = start_;
  seg.start_seq = start_seq_;
  seg.end_seq = end_seq_;
  seg.source = source_;
  seg.reason = reason;
  return seg;
}

std::vector<SegmentEvent> SpeechSegmenter::push(const AudioChunk& chunk) {
  if (!in_utterance_) {
    preroll_.push_back(chunk);
    while (preroll_.size() > kPrerollChunks) preroll_.pop_front();
  }
  const VadEvent event = vad_.process(chunk);
  std::vector<SegmentEvent> out;

  if (event == VadEvent::SpeechStarted) {
    in_utterance_ = true;
    buffer_.clear();
    // The detector only starts speech again after it ended, which always leaves the
    // utterance, so this chunk was just added to the pre-roll.
    start_seq_ = preroll_.front().seq;
    start_ = preroll_.front().captured_at;
    for (const AudioChunk& c : preroll_) buffer_.insert(buffer_.end(), c.samples.begin(), c.samples.end());
    end_seq_ = chunk.seq;
    preroll_.clear();
    out.push_back({SegmentEvent::Kind::SpeechStart, {}});
    return out;
  }
  if (!in_utterance_) return out;

  if (event == VadEvent::SpeechEnded) {
    in_utterance_ = false;
    // A length cut on the chunk just before the silence completed leaves nothing to hand
    // over; an empty segment would only reach the recogniser as a blank transcription.
    if (buffer_.empty()) return out;
    out.push_back({SegmentEvent::Kind::Segment, take_segment(SegmentReason::SilenceEnd)});
    return out;
  }

  if (buffer_.empty()) {  // the first chunk after a length cut
    start_ = chunk.captured_at;
    start_seq_ = chunk.seq;
  }
  buffer_.insert(buffer_.end(), chunk.samples.begin(), chunk.samples.end());
  end_seq_ = chunk.seq;
  if (buffer_.size() >= max_samples_) {
    out.push_back({SegmentEvent::Kind::Segment, take_segment(SegmentReason::MaxLength)});
    out.push_back({SegmentEvent::Kind::SpeechStart, {}});
  }
  return out;
}

std::optional<SpeechSegment> SpeechSegmenter::flush() {
  if (!in_utterance_ || buffer_.empty()) return std::nullopt;
  in_utterance_ = false;
  return take_segment(SegmentReason::Flush);
}

void SpeechSegmenter::discard() {
  if (!in_utterance_ || buffer_.empty()) return;
  in_utterance_ = false;
  buffer_ = {};
}

}  // namespace tavro::audio
