/*
 * Exercises the bounded chunk queue and the capture built on it, with a scripted fake device in
 * place of a sound server. A test fills a `FakeScript` with blocks, hands it to `CaptureSources`
 * through `fake_factory`, starts a source and reads the normalised chunks from the receiver it
 * gets back. The script is shared with the device on the capture thread, so its `opens` and
 * `closes` counters show from outside what that thread did. Since chunks arrive from another
 * thread, the tests poll with `eventually` and `drain` instead of assuming a moment of arrival.
 */
#include "tavro/audio/capture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "fake_capture_device.hpp"
#include "tavro/audio/normalizer.hpp"

namespace tavro::audio {
namespace {

using namespace std::chrono_literals;
using testing::FakeScript;
using testing::fake_factory;

// Generous guard against hangs; no test relies on it for timing.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the clock, so one that already holds succeeds whatever the
  // limit is.
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

struct Drained {
  std::vector<AudioChunk> chunks;
  bool disconnected = false;
};

// Takes chunks until `want` arrived or the queue is disconnected.
Drained drain(ChunkReceiver& rx, std::size_t want) {
  Drained d;
  eventually([&] {
    AudioChunk c;
    // Empties the queue before it looks at `want`, so more chunks than asked for may come back. A
    // `want` above what the script can yield, such as 1000, makes the call wait for the
    // disconnect. If the time limit passes first, the caller gets what arrived so far with
    // `disconnected` still false.
    for (;;) {
      const TakeStatus st = rx.try_take(c);
      if (st == TakeStatus::Item) {
        d.chunks.push_back(std::move(c));
        continue;
      }
      d.disconnected = st == TakeStatus::Disconnected;
      return d.disconnected || d.chunks.size() >= want;
    }
  });
  return d;
}

// A sawtooth from -0.5 up to just under 0.5 that repeats every 97 samples. As 320 is not a
// multiple of 97, neighbouring chunks start at different phases (320 % 97 = 29), so a swapped or
// lost chunk changes the samples compared.
std::vector<float> tone(std::size_t n) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<float>((i % 97) / 97.0 - 0.5);
  return v;
}

TEST(AudioQueue, PutTakeAndClosing) {
  auto [tx, rx] = make_bounded_queue<int>(2);
  int a = 1, b = 2, c = 3, out = 0;
  EXPECT_EQ(rx.try_take(out), TakeStatus::Empty);
  EXPECT_EQ(tx.try_put(a), PutStatus::Accepted);
  EXPECT_EQ(tx.try_put(b), PutStatus::Accepted);
  EXPECT_EQ(tx.try_put(c), PutStatus::Full);
  EXPECT_EQ(c, 3);  // a refused item stays with the sender
  // Closing the sender does not discard what is queued: both items still come out in order, and
  // only then does the receiver read Disconnected.
  tx.close();
  EXPECT_EQ(rx.try_take(out), TakeStatus::Item);
  EXPECT_EQ(out, 1);
  EXPECT_EQ(rx.try_take(out), TakeStatus::Item);
  EXPECT_EQ(out, 2);
  EXPECT_EQ(rx.try_take(out), TakeStatus::Disconnected);

  auto [tx2, rx2] = make_bounded_queue<int>(2);
  rx2.close();
  EXPECT_EQ(tx2.try_put(a), PutStatus::Closed);
}

// A burst goes in whole, in order, or not at all: refused for want of room, every item stays
// with the sender for the one-at-a-time hand-over.
TEST(AudioQueue, ABurstGoesInWholeOrNotAtAll) {
  auto [tx, rx] = make_bounded_queue<std::string>(3);
  std::vector<std::string> two{"a", "b"}, more{"c", "d"};
  EXPECT_EQ(tx.try_put_all(two), PutStatus::Accepted);
  // One of the three places is free, yet neither item of the burst goes in. The loop below would
  // otherwise be followed by a stray "c".
  EXPECT_EQ(tx.try_put_all(more), PutStatus::Full);
  EXPECT_EQ(more, (std::vector<std::string>{"c", "d"}));
  std::string out;
  for (const char* want : {"a", "b"}) {
    EXPECT_EQ(rx.try_take(out), TakeStatus::Item);
    EXPECT_EQ(out, want);
  }
  EXPECT_EQ(tx.try_put_all(more), PutStatus::Accepted);
  // The receiver leaves with "c" and "d" still queued, and the sender is told Closed.
  rx.close();
  EXPECT_EQ(tx.try_put_all(two), PutStatus::Closed);
}

// The waiting take wakes for an item or for the sender's end, not at its limit, and answers
// Empty when neither comes.
TEST(AudioQueue, AWaitingTakeWakesForAnItemOrTheEnd) {
  using namespace std::chrono_literals;
  auto [tx, rx] = make_bounded_queue<int>(2);
  int out = 0;
  EXPECT_EQ(rx.take_for(out, 20ms), TakeStatus::Empty);
  // The item pass must come first, since closing the sender is final for this queue.
  for (const bool close : {false, true}) {
    const auto t0 = std::chrono::steady_clock::now();
    // The init-capture gives the lambda a plain reference to `tx`, which is a structured binding.
    std::thread sender([&tx = tx, close] {
      // The pause makes it likely that the take is already waiting when the item or the close
      // comes.
      std::this_thread::sleep_for(50ms);
      int v = 7;
      if (close) tx.close();
      else tx.try_put(v);
    });
    const auto limit = 60s;
    const TakeStatus st = rx.take_for(out, limit);
    sender.join();
    EXPECT_EQ(st, close ? TakeStatus::Disconnected : TakeStatus::Item);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, limit) << "the take waited for its limit";
  }
  // Still the 7 of the first pass: the take that answered Disconnected left `out` alone.
  EXPECT_EQ(out, 7);
}

TEST(AudioCapture, DeliversNormalisedChunksThenEndsWhenTheDeviceGoesAway) {
  auto script = std::make_shared<FakeScript>();
  script->format = {"Fake Stereo", 48000, 2};
  script->gone_when_empty = true;
  // 48000 / 5 * 2 is 19,200 floats, or 9,600 frames. Three frames make one 16 kHz sample, which
  // gives 3,200 samples and so 10 chunks of 320.
  const auto audio = tone(48000 / 5 * 2);  // 200 ms of stereo: 10 chunks
  // Blocks split inside frames and inside floats, as a server may deliver them.
  std::vector<std::uint8_t> bytes(audio.size() * 4);
  std::memcpy(bytes.data(), audio.data(), bytes.size());
  // `at` moves on by the old length before the next one is computed. Lengths run 1001, 1006, 1041
  // and so on, within 1 to 3001; 1001 is not a multiple of 4, so the very first cut falls inside a
  // float. The `min` below shortens the last block to what is left.
  for (std::size_t at = 0, len = 1001; at < bytes.size(); at += len, len = len * 7 % 3001 + 1) {
    const std::size_t end = std::min(bytes.size(), at + len);
    script->add_bytes({bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(end)});
  }

  CaptureSources sources(fake_factory(script));
  auto rx = start_capture(sources, AudioSource::SystemOutput);
  ASSERT_TRUE(rx.ok()) << rx.error().display();
  ASSERT_TRUE(sources.format(AudioSource::SystemOutput).has_value());
  EXPECT_EQ(sources.format(AudioSource::SystemOutput)->device_name, "Fake Stereo");
  EXPECT_EQ(sources.format(AudioSource::SystemOutput)->channels, 2);

  Drained d = drain(*rx, 1000);
  EXPECT_TRUE(d.disconnected);
  // The reference gets the same audio in a single call, so equal samples show that the odd block
  // borders left no trace in the captured chunks.
  Normalizer reference(AudioSource::SystemOutput, 48000, 2);
  std::vector<AudioChunk> expected;
  reference.process(audio, expected);
  ASSERT_EQ(d.chunks.size(), expected.size());
  ASSERT_EQ(d.chunks.size(), 10u);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(d.chunks[i].samples, expected[i].samples) << i;
    EXPECT_EQ(d.chunks[i].seq, i);
    EXPECT_EQ(d.chunks[i].source, AudioSource::SystemOutput);
  }
  // Polled, because the test does not assume that `close()` has already run when the queue reads
  // disconnected.
  EXPECT_TRUE(eventually([&] { return script->closes.load() == 1; }));
  stop_capture(sources, AudioSource::SystemOutput);
  EXPECT_FALSE(sources.format(AudioSource::SystemOutput).has_value());
}

TEST(AudioCapture, SecondStartOfASourceIsRefusedAndTheFirstKeepsRunning) {
  auto script = std::make_shared<FakeScript>();
  CaptureSources sources(fake_factory(script));
  auto first = start_capture(sources, AudioSource::Microphone);
  ASSERT_TRUE(first.ok());

  auto second = start_capture(sources, AudioSource::Microphone);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().kind, AudioError::Kind::Backend);
  EXPECT_EQ(second.error().display(), "erro do backend de áudio: stream já iniciado");
  // The refusal comes before a second device is opened.
  EXPECT_EQ(script->opens.load(), 1);

  // 640 samples at the script's default 16 kHz mono make exactly two chunks. After them the fake
  // only waits, as `gone_when_empty` is false, so the queue stays connected.
  script->add_floats(tone(640));
  Drained d = drain(*first, 2);
  EXPECT_EQ(d.chunks.size(), 2u);
  EXPECT_FALSE(d.disconnected);
  EXPECT_EQ(d.chunks[0].source, AudioSource::Microphone);

  // The other source has a slot of its own.
  auto other = start_capture(sources, AudioSource::SystemOutput);
  EXPECT_TRUE(other.ok());

  stop_capture(sources, AudioSource::Microphone);
  stop_capture(sources, AudioSource::Microphone);  // an empty slot: nothing to do
  EXPECT_TRUE(drain(*first, 1000).disconnected);
  // Both captures count on the same script, so 1 means that only the microphone's device was
  // closed and the other source runs on.
  EXPECT_EQ(script->closes.load(), 1);
  // `sources` stops the system-output capture as it goes.
}

TEST(AudioCapture, OpenFailuresAreBackendErrors) {
  auto script = std::make_shared<FakeScript>();
  script->open_error = "device default (Capture): No such entity";
  CaptureSources sources(fake_factory(script));
  auto rx = start_capture(sources, AudioSource::Microphone);
  ASSERT_FALSE(rx.ok());
  EXPECT_EQ(rx.error().display(), "erro do backend de áudio: device default (Capture): No such entity");
  EXPECT_FALSE(sources.format(AudioSource::Microphone).has_value());

  // The slot stayed free.
  script->open_error.reset();
  // Success here shows that a failed open leaves nothing behind that would refuse the next start
  // as already started.
  EXPECT_TRUE(start_capture(sources, AudioSource::Microphone).ok());
}

// The fake's `open()` loops until the stop flag is raised and then fails with a text of its own.
// The start has to give up by its own limit, and the caller must see the timeout text, not the
// fake's. The elapsed time itself is not checked.
TEST(AudioCapture, DeviceThatNeverOpensTimesOutAfterFiveSeconds) {
  auto script = std::make_shared<FakeScript>();
  script->hang_in_open = true;
  CaptureSources sources(fake_factory(script));
  auto rx = start_capture(sources, AudioSource::SystemOutput);
  ASSERT_FALSE(rx.ok());
  EXPECT_EQ(rx.error().display(), "erro do backend de áudio: timeout ao iniciar a captura PulseAudio");
  EXPECT_FALSE(sources.format(AudioSource::SystemOutput).has_value());
}

TEST(AudioCapture, FullQueueHoldsTheCaptureWithoutLosingAudio) {
  auto script = std::make_shared<FakeScript>();
  // Each block of 320 floats is one chunk. The 300 must exceed `kChunkQueueCapacity`, or the queue
  // would never fill and the wait below would fail.
  for (int i = 0; i < 300; ++i) script->add_floats(tone(320));
  CaptureSources sources(fake_factory(script));
  auto rx = start_capture(sources, AudioSource::SystemOutput);
  ASSERT_TRUE(rx.ok());

  ASSERT_TRUE(eventually([&] { return rx->size() == kChunkQueueCapacity; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(rx->size(), kChunkQueueCapacity);  // the thread waits instead of dropping

  // Draining makes room, so the held capture goes on until all 300 chunks are through. A dropped
  // chunk would show as a gap in `seq` or as a count below 300.
  Drained d = drain(*rx, 300);
  ASSERT_EQ(d.chunks.size(), 300u);
  for (std::size_t i = 0; i < d.chunks.size(); ++i) ASSERT_EQ(d.chunks[i].seq, i);
  stop_capture(sources, AudioSource::SystemOutput);
}

TEST(AudioCapture, StopEndsACaptureWaitingOnAFullQueue) {
  auto script = std::make_shared<FakeScript>();
  for (int i = 0; i < 300; ++i) script->add_floats(tone(320));
  CaptureSources sources(fake_factory(script));
  auto rx = start_capture(sources, AudioSource::SystemOutput);
  ASSERT_TRUE(rx.ok());
  ASSERT_TRUE(eventually([&] { return rx->size() == kChunkQueueCapacity; }));
  // Nothing has been taken from the queue, so the stop itself has to release the thread from its
  // wait for room. That is also why `closes` can be read next without polling.
  stop_capture(sources, AudioSource::SystemOutput);  // returns once the thread has ended
  EXPECT_EQ(script->closes.load(), 1);
  Drained d = drain(*rx, 1000);
  // Chunks queued before the stop remain readable. The count equals the capacity exactly, so the
  // chunk the thread was waiting to hand over is not delivered.
  EXPECT_EQ(d.chunks.size(), kChunkQueueCapacity);
  EXPECT_TRUE(d.disconnected);
}

TEST(AudioCapture, DroppingTheReceiverEndsTheCaptureQuietly) {
  auto script = std::make_shared<FakeScript>();
  CaptureSources sources(fake_factory(script));
  {
    auto rx = start_capture(sources, AudioSource::SystemOutput);
    ASSERT_TRUE(rx.ok());
  }
  // Added only after the receiver is gone, so the thread has chunks to hand over and meets a
  // closed queue.
  script->add_floats(tone(640));
  EXPECT_TRUE(eventually([&] { return script->closes.load() == 1; }));
  stop_capture(sources, AudioSource::SystemOutput);
}

// The match is exact and case-sensitive, and the other values tried here select the system output.
TEST(AudioSource, MicSelectsTheMicrophone) {
  EXPECT_EQ(audio_source_from_config("mic"), AudioSource::Microphone);
  EXPECT_EQ(audio_source_from_config("system"), AudioSource::SystemOutput);
  EXPECT_EQ(audio_source_from_config("Mic"), AudioSource::SystemOutput);
  EXPECT_EQ(audio_source_from_config(""), AudioSource::SystemOutput);
}

}  // namespace
}  // namespace tavro::audio
