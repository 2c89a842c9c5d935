// The sound server ending under a running capture (tests/tools/with-pulse; this test kills
// the daemon, so it runs alone).
#include <signal.h>

#include <gtest/gtest.h>

#include "pulse_test_support.hpp"

namespace tavro::audio {
namespace {

using namespace std::chrono_literals;

// Needs the daemon's process id from the environment. A chunk must arrive before the kill, so that
// a running capture is what gets interrupted.
TEST(PulseServerGone, CaptureEndsAndClosesTheQueueThenStartsFail) {
  const char* pid = std::getenv("TAVRO_PULSE_PID");
  ASSERT_NE(pid, nullptr) << "run under tests/tools/with-pulse";

  CaptureSources sources;
  auto rx = start_capture(sources, AudioSource::SystemOutput);
  ASSERT_TRUE(rx.ok()) << rx.error().display();
  AudioChunk first;
  ASSERT_TRUE([&] {
    // Up to 2000 tries 5 ms apart, so at least 10 seconds before giving up.
    for (int i = 0; i < 2000; ++i) {
      if (rx->try_take(first) == TakeStatus::Item) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }());

  // SIGKILL cannot be handled, so the daemon gets no chance to tell its clients that it is
  // leaving.
  ASSERT_EQ(::kill(static_cast<pid_t>(std::atoi(pid)), SIGKILL), 0);
  EXPECT_TRUE(testing::ends_within(*rx, 10s));
  stop_capture(sources, AudioSource::SystemOutput);

  // Uses the other source, so the failure comes from the dead server and not from an occupied
  // slot.
  auto again = start_capture(sources, AudioSource::Microphone);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().display().rfind("erro do backend de áudio: conectar ao servidor PulseAudio: ", 0), 0u)
      << again.error().display();
  EXPECT_TRUE(sound_server_unreachable(again.error()));
}

}  // namespace
}  // namespace tavro::audio
