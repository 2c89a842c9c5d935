// Playback into a private PulseAudio daemon (tests/tools/with-pulse): a null sink at 24 kHz
// mono float is recorded from its monitor, so what comes out can be compared sample by
// sample with what was played.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <thread>

#include "tavro/testing/eventually.hpp"
#include "tavro/testing/temp_dir.hpp"
#include "tavro/tutor_voice/audio_output.hpp"
#include "tavro/tutor_voice/kokoro.hpp"
#include "tavro/tutor_voice/voice_worker.hpp"

namespace tavro::tutor_voice {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
const fs::path kFixtures = fs::path(TAVRO_BINARY_DIR) / "fixtures" / "kokoro";

// Records the voice sink's monitor into a file with parec for as long as it lives.
class Recorder {
 public:
  explicit Recorder(fs::path file) : file_(std::move(file)) {
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd < 0) ::_exit(126);
      ::dup2(fd, 1);
      const int err = ::open((file_.string() + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (err >= 0) ::dup2(err, 2);
      ::execlp("parec", "parec", "--device=tavro_voice.monitor", "--format=float32le", "--rate=24000",
               "--channels=1", "--latency-msec=10", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // An idle null sink hands its monitor one long block first; wait until audio flows.
    auto size = [&] {
      std::error_code ec;
      const auto n = fs::file_size(file_, ec);
      return ec ? 0 : n;
    };
    testing::eventually([&] { return size() >= 4800; });
  }
  ~Recorder() { finish(); }
  // The samples recorded so far.
  std::vector<float> heard() const {
    const std::string bytes = testing::read_file(file_);
    std::vector<float> out(bytes.size() / sizeof(float));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
    return out;
  }
  // Waits until what was recorded so far satisfies the test (or the hang guard gives up).
  void until(const std::function<bool(const std::vector<float>&)>& holds) const {
    testing::eventually([&] { return holds(heard()); });
  }
  // Ends the recording; the samples recorded.
  std::vector<float> finish() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
    }
    auto out = heard();
    if (out.empty()) ADD_FAILURE() << "parec: " << testing::read_file(file_.string() + ".err");
    return out;
  }

 private:
  fs::path file_;
  pid_t pid_ = -1;
};

class PulseOutput : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(std::system("pactl load-module module-null-sink sink_name=tavro_voice rate=24000 channels=1 "
                          "format=float32le >/dev/null && pactl set-default-sink tavro_voice"),
              0);
  }
  testing::TempDir tmp_;
};

// A monitor does not see what the server mixes in by rewinding a block it already rendered,
// so up to one block at the start of a sound can be missing from the recording (though it
// was played). At most this much may go missing.
constexpr std::size_t kMonitorSlack = 1200;  // 50 ms

// The shortest prefix of `played` that the recording lacks, when the rest of it was heard
// unchanged and in one piece; nothing when it was not.
std::optional<std::size_t> missing_prefix(const std::vector<float>& heard, const std::vector<float>& played) {
  for (std::size_t skip = 0; skip < std::min(kMonitorSlack, played.size()); ++skip) {
    const std::size_t m = played.size() - skip;
    for (std::size_t i = 0; i + m <= heard.size(); ++i) {
      if (heard[i] != played[skip]) continue;
      if (std::equal(played.begin() + static_cast<std::ptrdiff_t>(skip), played.end(),
                     heard.begin() + static_cast<std::ptrdiff_t>(i)))
        return skip;
    }
  }
  return std::nullopt;
}

std::size_t nonzero(const std::vector<float>& v) {
  return static_cast<std::size_t>(std::count_if(v.begin(), v.end(), [](float x) { return x != 0.0f; }));
}

TEST_F(PulseOutput, PlaysTheSamplesAsTheyAre) {
  auto out = open_default_output();
  ASSERT_TRUE(out.ok()) << out.error();
  std::vector<float> tone(12000);  // half a second
  for (std::size_t i = 0; i < tone.size(); ++i)
    tone[i] = 0.1f + 0.4f * static_cast<float>(std::sin(static_cast<double>(i) * 0.05));
  Recorder rec(tmp_.path() / "heard.raw");
  auto p = (*out)->play(tone, 24000);
  ASSERT_TRUE(p.ok()) << p.error();
  // Enough has arrived for the search, which is slow, to have a chance.
  rec.until([&](const std::vector<float>& so_far) {
    return nonzero(so_far) + kMonitorSlack >= tone.size() && missing_prefix(so_far, tone).has_value();
  });
  const auto heard = rec.finish();
  const auto missing = missing_prefix(heard, tone);
  ASSERT_TRUE(missing.has_value()) << "the played samples were not heard unchanged (" << nonzero(heard) << " heard of " << heard.size() << ")";
  EXPECT_EQ(nonzero(heard), tone.size() - *missing);  // nothing else was heard
}

TEST_F(PulseOutput, StopEndsTheSoundAtOnceAndANewPlaybackStandsAlone) {
  auto out = open_default_output();
  ASSERT_TRUE(out.ok()) << out.error();
  const std::vector<float> long_tone(24000 * 5, 0.25f);
  Recorder rec(tmp_.path() / "heard.raw");
  auto p = (*out)->play(long_tone, 24000);
  ASSERT_TRUE(p.ok()) << p.error();
  auto count = [](const std::vector<float>& v, float x) { return static_cast<std::size_t>(std::count(v.begin(), v.end(), x)); };
  rec.until([&](const std::vector<float>& so_far) { return count(so_far, 0.25f) > 2400; });
  (*p)->stop();
  (*p)->stop();  // a second stop does nothing
  // The server has let the stream go.
  EXPECT_TRUE(testing::eventually([] { return std::system("test -z \"$(pactl list short sink-inputs)\"") == 0; }));
  const std::vector<float> short_tone(2400, -0.5f);
  auto q = (*out)->play(short_tone, 24000);
  ASSERT_TRUE(q.ok());
  rec.until([&](const std::vector<float>& so_far) { return count(so_far, -0.5f) >= short_tone.size() - kMonitorSlack; });
  const auto heard = rec.finish();
  EXPECT_LT(count(heard, 0.25f), long_tone.size());  // cut short, not played out
  const auto quiet = count(heard, -0.5f);
  EXPECT_LE(quiet, short_tone.size());
  EXPECT_GE(quiet, short_tone.size() - kMonitorSlack);
  // The new sound stands alone: nothing of the stopped one comes after it starts.
  const auto first_quiet = std::find(heard.begin(), heard.end(), -0.5f);
  EXPECT_EQ(std::find(first_quiet, heard.end(), 0.25f), heard.end());
}

TEST_F(PulseOutput, TheVoiceWorkerSpeaksThroughKokoroIntoTheSink) {
  VoiceDeps deps = default_voice_deps();
  deps.installed = [] { return true; };
  deps.files = [] { return VoiceFiles{kFixtures / "kokoro.onnx", kFixtures / "voices.bin", kFixtures / "config.json"}; };
  VoiceService voice(std::move(deps));

  auto kokoro = Kokoro::load(kFixtures / "kokoro.onnx", kFixtures / "voices.bin", kFixtures / "config.json");
  ASSERT_TRUE(kokoro.ok()) << kokoro.error();
  auto expected = (*kokoro)->synthesize("Hola, ¿cómo estás?", "ef_dora", 1.0f, "es");
  ASSERT_TRUE(expected.ok()) << expected.error();

  Recorder rec(tmp_.path() / "heard.raw");
  ASSERT_TRUE(voice.speak("Hola, ¿cómo estás?", "calm", "es"));
  rec.until([&](const std::vector<float>& so_far) {
    return nonzero(so_far) + kMonitorSlack >= nonzero(*expected) && missing_prefix(so_far, *expected).has_value();
  });
  const auto heard = rec.finish();
  EXPECT_TRUE(missing_prefix(heard, *expected).has_value())
      << expected->size() << " samples expected, " << nonzero(heard) << " heard";
}

}  // namespace
}  // namespace tavro::tutor_voice
