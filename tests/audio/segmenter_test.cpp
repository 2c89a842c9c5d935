#include "tavro/audio/speech_segmenter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavro::audio {
namespace {

using namespace std::chrono_literals;
using Kind = SegmentEvent::Kind;

const auto kT0 = std::chrono::steady_clock::time_point(1000s);

// Feeds chunks of constant amplitude (the amplitude is also their rms), numbered in order.
class Feeder {
 public:
  explicit Feeder(SpeechSegmenter& seg) : seg_(seg) {}

  AudioChunk chunk(std::int16_t amplitude) {
    AudioChunk c;
    c.samples.assign(kChunkSamples, amplitude);
    c.seq = next_seq_;
    c.captured_at = kT0 + 20ms * static_cast<int>(next_seq_);
    c.source = AudioSource::Microphone;
    ++next_seq_;
    return c;
  }
  // Pushes `count` chunks; collects every event in `events`.
  void feed(std::int16_t amplitude, int count = 1) {
    for (int i = 0; i < count; ++i) {
      for (auto& e : seg_.push(chunk(amplitude))) events.push_back(std::move(e));
    }
  }
  // The events as letters: S for SpeechStart, then the reason of each segment (E, M, F).
  std::string trace() const {
    std::string t;
    for (const auto& e : events) {
      if (e.kind == Kind::SpeechStart) {
        t += 'S';
      } else {
        t += "EMF"[static_cast<int>(e.segment.reason)];
      }
    }
    return t;
  }
  std::vector<SpeechSegment> segments() const {
    std::vector<SpeechSegment> out;
    for (const auto& e : events)
      if (e.kind == Kind::Segment) out.push_back(e.segment);
    return out;
  }
  std::uint64_t next_seq() const { return next_seq_; }

  std::vector<SegmentEvent> events;

 private:
  SpeechSegmenter& seg_;
  std::uint64_t next_seq_ = 0;
};

constexpr std::int16_t kLoud = 1000;
constexpr std::int16_t kQuiet = 10;

SpeechSegmenter make(std::uint32_t end_sil_ms = 700, std::uint32_t max_seg_ms = 6000, float threshold = 300.0f) {
  return SpeechSegmenter(EnergyVad(VadConfig{threshold, 3, end_sil_ms}), AudioSource::Microphone, max_seg_ms);
}

TEST(EnergyVad, OnsetAndEndRules) {
  struct Case {
    std::string name;
    std::vector<std::int16_t> amplitudes;
    std::vector<VadEvent> expected_non_nothing;
  } cases[] = {
      {"three loud chunks start speech", {kLoud, kLoud, kLoud}, {VadEvent::SpeechStarted}},
      {"rms equal to the threshold is quiet", {300, 300, 300, 300}, {}},
      {"just above the threshold is loud", {301, 301, 301}, {VadEvent::SpeechStarted}},
      {"a quiet chunk restarts the run", {kLoud, kLoud, kQuiet, kLoud, kLoud}, {}},
  };
  for (const auto& c : cases) {
    EnergyVad vad(VadConfig{300.0f, 3, 700});
    std::vector<VadEvent> got;
    for (auto a : c.amplitudes) {
      AudioChunk ch;
      ch.samples.assign(kChunkSamples, a);
      if (auto e = vad.process(ch); e != VadEvent::Nothing) got.push_back(e);
    }
    EXPECT_EQ(got, c.expected_non_nothing) << c.name;
  }
  EXPECT_EQ(chunk_rms(AudioChunk{}), 0.0f);
}

TEST(EnergyVad, EndNeedsTheWholeSilenceInARow) {
  EnergyVad vad(VadConfig{300.0f, 3, 700});  // 35 quiet chunks
  AudioChunk loud, quiet;
  loud.samples.assign(kChunkSamples, kLoud);
  quiet.samples.assign(kChunkSamples, kQuiet);
  for (int i = 0; i < 3; ++i) (void)vad.process(loud);
  for (int i = 0; i < 34; ++i) EXPECT_EQ(vad.process(quiet), VadEvent::Nothing);
  EXPECT_EQ(vad.process(loud), VadEvent::Nothing);  // resets the count
  for (int i = 0; i < 34; ++i) EXPECT_EQ(vad.process(quiet), VadEvent::Nothing);
  EXPECT_EQ(vad.process(quiet), VadEvent::SpeechEnded);
  EXPECT_FALSE(vad.speaking());
}

TEST(SpeechSegmenter, OnsetTakesThePreroll) {
  struct Case {
    int quiet_before;
    std::size_t samples;
    std::uint64_t start_seq;
  } cases[] = {
      {10, 1600, 8},  // the 5 latest chunks, ending with the third loud one (seq 12)
      {0, 960, 0},    // straight after creation only the chunks seen so far
      {1, 1280, 0},
  };
  for (const auto& c : cases) {
    auto seg = make();
    Feeder f(seg);
    f.feed(kQuiet, c.quiet_before);
    f.feed(kLoud, 2);
    EXPECT_EQ(f.trace(), "");
    f.feed(kLoud);
    EXPECT_EQ(f.trace(), "S");
    f.feed(kLoud, 5);
    auto flushed = seg.flush();
    ASSERT_TRUE(flushed.has_value());
    EXPECT_EQ(flushed->samples.size(), c.samples + 5 * kChunkSamples) << c.quiet_before;
    EXPECT_EQ(flushed->start_seq, c.start_seq);
    EXPECT_EQ(flushed->start, kT0 + 20ms * static_cast<int>(c.start_seq));
    EXPECT_EQ(flushed->end_seq, f.next_seq() - 1);
    EXPECT_EQ(flushed->reason, SegmentReason::Flush);
    EXPECT_EQ(flushed->source, AudioSource::Microphone);
  }
}

TEST(SpeechSegmenter, SilenceEndsTheSegmentWithoutTheLastQuietChunk) {
  auto seg = make();
  Feeder f(seg);
  f.feed(kQuiet, 10);
  f.feed(kLoud, 20);    // onset at the 3rd; pre-roll 5 chunks (seq 8..12), then 17 more
  f.feed(kQuiet, 34);
  EXPECT_EQ(f.trace(), "S");
  f.feed(kQuiet);       // the 35th quiet chunk ends it and is left out
  ASSERT_EQ(f.trace(), "SE");
  const auto s = f.segments().at(0);
  EXPECT_EQ(s.samples.size(), (5 + 17 + 34) * kChunkSamples);
  EXPECT_EQ(s.start_seq, 8u);
  EXPECT_EQ(s.end_seq, 63u);  // the 34th quiet chunk
  EXPECT_FALSE(seg.in_utterance());
  EXPECT_FALSE(seg.flush().has_value());

  // A new onset after silence starts a fresh segment.
  f.feed(kLoud, 3);
  EXPECT_EQ(f.trace(), "SES");
}

TEST(SpeechSegmenter, LongUtteranceIsCutAtTheMaximumLength) {
  auto seg = make();
  Feeder f(seg);
  f.feed(kQuiet, 5);
  f.feed(kLoud, 1000);  // 20 s
  f.feed(kQuiet, 35);
  EXPECT_EQ(f.trace(), "SMSMSMSE");
  const auto segs = f.segments();
  ASSERT_EQ(segs.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(segs[i].samples.size(), 96000u);
    EXPECT_EQ(segs[i].reason, SegmentReason::MaxLength);
  }
  EXPECT_EQ(segs[0].start_seq, 3u);
  EXPECT_EQ(segs[1].start_seq, segs[0].end_seq + 1);
  EXPECT_EQ(segs[1].start, kT0 + 20ms * static_cast<int>(segs[1].start_seq));
  EXPECT_EQ(segs[2].start_seq, segs[1].end_seq + 1);
  // From the pre-roll (2 quiet, 3 loud) on: 1000 loud and 34 quiet chunks in all.
  EXPECT_EQ(segs[3].samples.size(), (2 + 1000 + 34 - 900) * kChunkSamples);
  EXPECT_EQ(segs[3].end_seq, 5u + 1000 + 34 - 1);
}

TEST(SpeechSegmenter, TinyLimits) {
  // Below 40 ms both limits become one chunk: the pre-roll is not checked against the
  // maximum, so the first chunk after the onset cuts; the first quiet chunk ends.
  auto seg = make(/*end_sil_ms=*/10, /*max_seg_ms=*/30);
  EXPECT_EQ(seg.max_samples(), kChunkSamples);
  Feeder f(seg);
  f.feed(kLoud, 3);
  f.feed(kLoud);
  EXPECT_EQ(f.trace(), "SMS");
  EXPECT_EQ(f.segments()[0].samples.size(), 4 * kChunkSamples);
  f.feed(kLoud);
  EXPECT_EQ(f.trace(), "SMSMS");
  f.feed(kQuiet);
  // The cut just before left nothing: the end of speech hands over no empty segment.
  EXPECT_EQ(f.trace(), "SMSMS");
  EXPECT_FALSE(seg.in_utterance());
}

TEST(SpeechSegmenter, SpeechEndingRightAfterALengthCutGivesNoSegment) {
  auto seg = make(/*end_sil_ms=*/20, /*max_seg_ms=*/80);  // ends on 1 quiet chunk; 4 chunks max
  Feeder f(seg);
  f.feed(kLoud, 4);  // 3 at the onset + 1: the buffer reaches the maximum
  EXPECT_EQ(f.trace(), "SMS");
  f.feed(kQuiet);
  EXPECT_EQ(f.trace(), "SMS");
  for (const auto& s : f.segments()) EXPECT_FALSE(s.samples.empty());
  f.feed(kLoud, 3);  // the next utterance starts normally
  EXPECT_EQ(f.trace(), "SMSS");
}

TEST(SpeechSegmenter, FlushAndDiscard) {
  {  // flush while idle, in an utterance, and right after a cut
    auto seg = make(700, 80);
    Feeder f(seg);
    EXPECT_FALSE(seg.flush().has_value());
    f.feed(kLoud, 4);
    EXPECT_EQ(f.trace(), "SMS");
    EXPECT_FALSE(seg.flush().has_value());  // the cut left an empty buffer
    f.feed(kLoud, 2);
    auto s = seg.flush();
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->samples.size(), 2 * kChunkSamples);
    EXPECT_EQ(s->start_seq, 4u);
    EXPECT_EQ(s->start, kT0 + 80ms);
  }
  {  // discard drops the utterance; the detector still speaks, so its end is ignored and
     // only a fresh onset begins the next utterance
    auto seg = make(100);  // 5 quiet chunks end speech
    Feeder f(seg);
    f.feed(kLoud, 6);
    seg.discard();
    EXPECT_FALSE(seg.in_utterance());
    EXPECT_FALSE(seg.flush().has_value());
    f.feed(kLoud, 3);
    f.feed(kQuiet, 5);
    EXPECT_EQ(f.trace(), "S");
    f.feed(kLoud, 3);
    f.feed(kQuiet, 5);
    EXPECT_EQ(f.trace(), "SSE");
    // The new segment holds the 5 pre-roll chunks (2 quiet, 3 loud) and 4 trailing quiet.
    EXPECT_EQ(f.segments().at(0).samples.size(), 9 * kChunkSamples);
  }
}

}  // namespace
}  // namespace tavro::audio
