// Capture from a private PulseAudio daemon with a null sink (tests/tools/with-pulse).
#include <gtest/gtest.h>

#include "pulse_test_support.hpp"
#include "tavro/testing/temp_dir.hpp"

namespace tavro::audio {
namespace {

using namespace std::chrono_literals;
using testing::Heard;
using testing::run;

constexpr const char* kSpeech = "Good morning. The weather is lovely today.";

// The speech was played twice with a pause of more than the end silence between.
void expect_plausible_speech(const Heard& heard, double wav_seconds) {
  EXPECT_FALSE(heard.disconnected);
  // A fatal check in a helper returns from the helper only, so the calling test goes on with its
  // own checks.
  ASSERT_GE(heard.segments.size(), 2u);
  double total = 0;
  bool ended_by_silence = false;
  for (const auto& s : heard.segments) {
    const double seconds = static_cast<double>(s.samples.size()) / kTargetRate;
    EXPECT_GE(seconds, 0.2);
    // 96,000 samples are 6 seconds at 16 kHz, the 6000 ms maximum that `listen_while` gives its
    // segmenter.
    EXPECT_LE(s.samples.size(), 96000u);
    EXPECT_LE(s.start_seq, s.end_seq);
    ended_by_silence |= s.reason == SegmentReason::SilenceEnd;
    total += seconds;
  }
  EXPECT_TRUE(ended_by_silence);
  // Each segment carries up to 100 ms of pre-roll and 680 ms of trailing silence.
  EXPECT_GE(total, 2 * 0.5 * wav_seconds);
  // The 0.8 s per segment rounds up the 780 ms of added silence, and 0.5 s is slack. For a 3 s
  // file heard as two segments, the total must lie between 3 s and 6 + 1.6 + 0.5 = 8.1 s.
  EXPECT_LE(total, 2 * wav_seconds + 0.8 * static_cast<double>(heard.segments.size()) + 0.5);
}

class PulseCapture : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can rely on the file and
  // its length.
  void SetUp() override {
    auto len = testing::make_speech_wav(wav_, kSpeech);
    ASSERT_TRUE(len.has_value()) << "espeak-ng could not write " << wav_;
    wav_seconds_ = *len;
  }
  // The closure holds its own copy of the path and is run by `listen_while` on a second thread
  // while the test thread takes chunks. `run` returns when paplay exits, so the 1500 ms pause
  // starts after the first playing. It is longer than the segmenter's 700 ms end silence, which
  // lets the first speech end by silence.
  std::function<void()> play() const {
    return [wav = wav_.string()] {
      EXPECT_EQ(run("paplay '" + wav + "'"), 0);
      std::this_thread::sleep_for(1500ms);
      EXPECT_EQ(run("paplay '" + wav + "'"), 0);
    };
  }

  // Must stay declared before `wav_`, whose initializer uses it; members are initialized in order
  // of declaration.
  tavro::testing::TempDir tmp_;
  std::filesystem::path wav_ = tmp_.path() / "speech.wav";
  double wav_seconds_ = 0;
};

TEST_F(PulseCapture, SystemOutputHearsWhatIsPlayed) {
  // Without a factory argument the sources use the real capture device instead of a scripted one.
  CaptureSources sources;
  auto rx = start_capture(sources, AudioSource::SystemOutput);
  ASSERT_TRUE(rx.ok()) << rx.error().display();
  const auto format = sources.format(AudioSource::SystemOutput);
  ASSERT_TRUE(format.has_value());
  EXPECT_EQ(format->device_name, "Tavro_Null");
  // 44.1 kHz stereo means that this audio is both downmixed and interpolated on its way to 16 kHz.
  EXPECT_EQ(format->rate, 44100u);
  EXPECT_EQ(format->channels, 2);

  const Heard heard = testing::listen_while(*rx, AudioSource::SystemOutput, play());
  expect_plausible_speech(heard, wav_seconds_);
  for (const auto& s : heard.segments) EXPECT_EQ(s.source, AudioSource::SystemOutput);

  stop_capture(sources, AudioSource::SystemOutput);
  EXPECT_TRUE(testing::ends_within(*rx, 5s));
}

TEST_F(PulseCapture, MicrophoneRecordsTheDefaultSource) {
  // Makes the null sink's monitor the default source, so the microphone capture hears what paplay
  // plays. It has to happen before the start.
  ASSERT_EQ(run("pactl set-default-source tavro_null.monitor"), 0);
  CaptureSources sources;
  auto rx = start_capture(sources, AudioSource::Microphone);
  ASSERT_TRUE(rx.ok()) << rx.error().display();
  ASSERT_TRUE(sources.format(AudioSource::Microphone).has_value());

  const Heard heard = testing::listen_while(*rx, AudioSource::Microphone, play());
  expect_plausible_speech(heard, wav_seconds_);
  for (const auto& s : heard.segments) EXPECT_EQ(s.source, AudioSource::Microphone);

  // Both sources at once, each on its own thread.
  auto system = start_capture(sources, AudioSource::SystemOutput);
  EXPECT_TRUE(system.ok());
  stop_capture(sources, AudioSource::Microphone);
  stop_capture(sources, AudioSource::SystemOutput);
  // Chunks still queued from before the stop are taken first; the end is reported after them.
  EXPECT_TRUE(testing::ends_within(*rx, 5s));
}

TEST(PulseCaptureErrors, NoServerAnswersAnErrorAtOnce) {
  tavro::testing::TempDir tmp;
  // The path lies in a fresh temporary directory, so no socket exists there and connecting fails.
  tavro::testing::ScopedEnv server("PULSE_SERVER", "unix:" + (tmp.path() / "no-such-socket").string());
  CaptureSources sources;
  auto rx = start_capture(sources, AudioSource::SystemOutput);
  ASSERT_FALSE(rx.ok());
  EXPECT_EQ(rx.error().kind, AudioError::Kind::Backend);
  // `rfind` with position 0 tests for a prefix. The reason that follows it is left open and only
  // printed on failure.
  EXPECT_EQ(rx.error().display().rfind("erro do backend de áudio: conectar ao servidor PulseAudio: ", 0), 0u)
      << rx.error().display();
  // Tells a refused connection from a start that merely ran into its time limit.
  EXPECT_EQ(rx.error().detail.find("timeout"), std::string::npos);
  EXPECT_TRUE(sound_server_unreachable(rx.error()));
}

TEST(PulseCaptureErrors, DeviceRemovedWhileCapturingEndsTheCaptureAndNoDeviceFailsTheStart) {
  CaptureSources sources;
  auto rx = start_capture(sources, AudioSource::SystemOutput);
  ASSERT_TRUE(rx.ok()) << rx.error().display();

  ASSERT_EQ(run("pactl unload-module module-null-sink"), 0);
  EXPECT_TRUE(testing::ends_within(*rx, 10s));
  // The capture has ended by itself, but its slot is cleared here so that the next start is judged
  // by the missing device alone.
  stop_capture(sources, AudioSource::SystemOutput);

  auto system = start_capture(sources, AudioSource::SystemOutput);
  ASSERT_FALSE(system.ok());
  EXPECT_EQ(system.error().display(), "erro do backend de áudio: device default (Render): No such entity");
  auto mic = start_capture(sources, AudioSource::Microphone);
  ASSERT_FALSE(mic.ok());
  EXPECT_EQ(mic.error().display(), "erro do backend de áudio: device default (Capture): No such entity");
  // The server answered; only the device is missing.
  EXPECT_FALSE(sound_server_unreachable(system.error()));
  EXPECT_FALSE(sound_server_unreachable(mic.error()));

  // Puts the sink back under its old name and as the default, which the start below needs. That
  // start also shows that the failed ones did not block the source.
  ASSERT_EQ(run("pactl load-module module-null-sink sink_name=tavro_null "
                "sink_properties=device.description=Tavro_Null >/dev/null && "
                "pactl set-default-sink tavro_null"),
            0);
  auto again = start_capture(sources, AudioSource::SystemOutput);
  EXPECT_TRUE(again.ok());
}

}  // namespace
}  // namespace tavro::audio
