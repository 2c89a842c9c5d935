/*
 * Checks how captured floats of varied rates and channel counts become numbered chunks of 320
 * samples at 16 kHz. `process` appends only full chunks to the caller's vector and keeps the rest
 * inside the `Normalizer`, so a test may feed one run whole or in pieces and compare the results.
 * The cases cover sample conversion, downmixing, integer-factor reduction and linear
 * interpolation, each with counts or values worked out by hand. The split test then ties them
 * together by requiring identical samples however the input is cut.
 */
#include "tavro/audio/normalizer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace tavro::audio {
namespace {

// One `process` call on `n`. Samples short of a full chunk are not in the result; they stay
// pending in `n`.
std::vector<AudioChunk> run_whole(Normalizer& n, const std::vector<float>& in) {
  std::vector<AudioChunk> out;
  n.process(in, out);
  return out;
}

// Speech-like test signal: two tones and some noise, interleaved over `channels`.
std::vector<float> test_signal(std::size_t frames, unsigned channels, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
  std::vector<float> v;
  v.reserve(frames * channels);
  for (std::size_t f = 0; f < frames; ++f) {
    for (unsigned c = 0; c < channels; ++c) {
      const double t = static_cast<double>(f);
      // The first tone's frequency depends on the channel, so channels are not copies of each
      // other. The peak is at most 0.4 + 0.3 + 0.05 = 0.75, which keeps clipping from hiding
      // differences.
      v.push_back(static_cast<float>(0.4 * std::sin(t * 0.031 * (c + 1)) + 0.3 * std::sin(t * 0.0071)) +
                  noise(rng));
    }
  }
  return v;
}

// Values are clamped to -1..1, scaled by 32767 and cut toward zero: 0.5 gives 16383.5 and so
// 16383, and -0.5 gives -16383. The lowest result is therefore -32767, not -32768. NaN becomes
// silence.
TEST(FloatToS16, ConversionTable) {
  struct Case {
    float in;
    std::int16_t out;
  } cases[] = {
      {0.0f, 0},          {0.5f, 16383},   {-0.5f, -16383}, {1.0f, 32767},
      {-1.0f, -32767},    {1.7f, 32767},   {-3.0f, -32767}, {0.25f, 8191},
      {1e-6f, 0},         {-1e-6f, 0},     {0.99999f, 32766},
      {std::numeric_limits<float>::infinity(), 32767},
      {-std::numeric_limits<float>::infinity(), -32767},
      {std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(float_to_s16(c.in), c.out) << "input " << c.in;
}

TEST(AudioNormalizer, PassesSixteenKilohertzMonoThroughWithConversionOnly) {
  Normalizer n(AudioSource::Microphone, 16000, 1);
  std::vector<float> in(320, 0.0f);
  in[0] = 0.5f, in[1] = 1.0f, in[2] = -1.0f, in[3] = 1.7f, in[4] = -3.0f;
  auto out = run_whole(n, in);
  ASSERT_EQ(out.size(), 1u);
  const auto& s = out[0].samples;
  ASSERT_EQ(s.size(), 320u);
  EXPECT_EQ((std::vector<std::int16_t>(s.begin(), s.begin() + 5)),
            (std::vector<std::int16_t>{16383, 32767, -32767, 32767, -32767}));
  EXPECT_EQ(out[0].source, AudioSource::Microphone);
  EXPECT_EQ(out[0].seq, 0u);
}

TEST(AudioNormalizer, DownmixAveragesEachFrameAndAPartialLastGroup) {
  Normalizer n(AudioSource::SystemOutput, 16000, 2);
  std::vector<AudioChunk> out;
  // 319 whole frames (0.25, 0.75) -> 0.5, then a run ending inside a frame: 0.2 alone.
  std::vector<float> in;
  for (int i = 0; i < 319; ++i) in.insert(in.end(), {0.25f, 0.75f});
  // The lone value is averaged over the one sample present, giving 6553. Dividing by the channel
  // count would give 3276. It also supplies the 320th sample that completes the chunk.
  in.push_back(0.2f);
  n.process(in, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].samples[0], 16383);
  EXPECT_EQ(out[0].samples[318], 16383);
  EXPECT_EQ(out[0].samples[319], float_to_s16(0.2f));
}

TEST(AudioNormalizer, ChunkCounts) {
  struct Case {
    std::uint32_t rate;
    unsigned channels;
    std::size_t frames;
    std::size_t chunks;
  } cases[] = {
      {48000, 2, 960, 1},       // factor 3: 20 ms is exactly one chunk
      {48000, 2, 959, 0},       // 319 output samples
      {16000, 1, 319, 0},       // fewer than 320 samples: nothing yet
      {16000, 1, 3200, 10},
      {32000, 1, 6400, 10},
      {96000, 6, 19200, 10},
      {44100, 1, 44100, 50},    // 16,000 interpolated samples
      {44100, 2, 44100, 50},
      {22050, 1, 22050, 50},
      {22050, 1, 22049, 49},    // 15,999: the last position needs a sample not yet seen
      {16000, 0, 640, 2},       // 0 channels is taken as 1
  };
  for (const auto& c : cases) {
    Normalizer n(AudioSource::SystemOutput, c.rate, c.channels);
    // Sizes the input with one channel where the case says 0, matching how the normalizer reads
    // it.
    auto out = run_whole(n, std::vector<float>(c.frames * (c.channels ? c.channels : 1), 0.1f));
    EXPECT_EQ(out.size(), c.chunks) << c.rate << " Hz, " << c.channels << " ch, " << c.frames << " frames";
    for (std::size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(out[i].seq, i);
      EXPECT_EQ(out[i].samples.size(), kChunkSamples);
    }
  }
}

TEST(AudioNormalizer, IntegerFactorKeepsRemainderForTheNextRun) {
  // 48 kHz stereo: 960 frames give a chunk; 5 more frames give one block of 3 and leave 2
  // mono samples pending, which the next 319 blocks' worth complete into a second chunk.
  Normalizer n(AudioSource::SystemOutput, 48000, 2);
  std::vector<AudioChunk> out;
  n.process(std::vector<float>(960 * 2, 0.5f), out);
  ASSERT_EQ(out.size(), 1u);
  n.process(std::vector<float>(5 * 2, 0.5f), out);
  EXPECT_EQ(out.size(), 1u);
  // Were the 2 pending samples lost, 955 frames would give only 318 blocks. With the one output
  // already waiting that makes 319 samples, one short of a chunk.
  n.process(std::vector<float>(955 * 2, 0.5f), out);  // 2 + 955 = 957 = 319 blocks
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].seq, 1u);
  EXPECT_EQ(out[1].samples[319], 16383);
}

TEST(AudioNormalizer, InterpolatesAtFortyFourPointOneKilohertz) {
  // A ramp is reproduced exactly by linear interpolation: output k sits at input position
  // k * 2.75625.
  Normalizer n(AudioSource::SystemOutput, 44100, 1);
  // 4,410 samples give 1,600 outputs, or 5 chunks, and the ramp peaks near 0.54, so nothing clips.
  // The largest `k` below, 1279, lies in the fourth chunk, hence the check for at least 4.
  std::vector<float> ramp(4410);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 8192.0f;
  auto out = run_whole(n, ramp);
  ASSERT_GE(out.size(), 4u);
  for (std::size_t k : {0u, 1u, 7u, 160u, 321u, 1279u}) {
    const double pos = static_cast<double>(k) * 2.75625;
    // For k = 1 the position is 2.75625, and 2.75625 / 8192 * 32767 is about 11.02, cut to 11. The
    // tolerance of 1 covers float rounding that lands on the other side of a whole number.
    const auto expected = static_cast<std::int16_t>(static_cast<float>(pos / 8192.0) * 32767.0f);
    const int got = out[k / 320].samples[k % 320];
    EXPECT_NEAR(got, expected, 1) << "output " << k;
  }
}

TEST(AudioNormalizer, OutputDoesNotDependOnHowTheInputIsSplit) {
  struct Case {
    std::uint32_t rate;
    unsigned channels;
  } cases[] = {{44100, 1}, {44100, 2}, {22050, 1}, {48000, 2}, {16000, 2}, {96000, 1}};
  for (const auto& c : cases) {
    const auto in = test_signal(c.rate * 3, c.channels, c.rate + c.channels);
    Normalizer whole(AudioSource::SystemOutput, c.rate, c.channels);
    const auto expected = run_whole(whole, in);
    ASSERT_FALSE(expected.empty());

    for (unsigned seed : {1u, 2u, 3u}) {
      std::mt19937 rng(seed);
      // Whole frames as the capture passes them, from 1 frame up to about 50 ms.
      std::uniform_int_distribution<std::size_t> frames(1, c.rate / 20);
      Normalizer split(AudioSource::SystemOutput, c.rate, c.channels);
      std::vector<AudioChunk> got;
      for (std::size_t at = 0; at < in.size();) {
        // `len` is a multiple of the channel count, also when the end of the input shortens it. A
        // cut inside a frame would change the output, because a partial last frame is averaged on
        // its own.
        const std::size_t len = std::min(frames(rng) * c.channels, in.size() - at);
        split.process(std::span<const float>(in).subspan(at, len), got);
        at += len;
      }
      ASSERT_EQ(got.size(), expected.size()) << c.rate << " Hz " << c.channels << " ch, seed " << seed;
      for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].samples, expected[i].samples) << c.rate << " Hz, chunk " << i << ", seed " << seed;
        ASSERT_EQ(got[i].seq, expected[i].seq);
      }
    }
  }
}

// Numbering belongs to the instance, not to the process. Capture times are only required not to go
// backwards, as chunks made in one call may share a time.
TEST(AudioNormalizer, EachNormalizerNumbersItsChunksFromZero) {
  for (int capture = 0; capture < 2; ++capture) {
    Normalizer n(AudioSource::Microphone, 48000, 1);
    auto out = run_whole(n, std::vector<float>(960 * 3, 0.0f));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out.front().seq, 0u);
    EXPECT_EQ(out.back().seq, 2u);
    EXPECT_LE(out[0].captured_at, out[2].captured_at);
  }
}

}  // namespace
}  // namespace tavro::audio
