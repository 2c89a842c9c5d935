// The voice worker with a scripted synthesiser and output: start and load answers, the
// voice table, and the order in which Speak and Stop reach the sound.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "tavro/testing/diag_capture.hpp"
#include "tavro/tutor_voice/voice_worker.hpp"

namespace tavro::tutor_voice {
namespace {

using namespace std::chrono_literals;

// Everything the fakes saw, in order.
struct Log {
  // The worker thread adds events while the test thread waits for them, so both go through this
  // lock.
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> events;
  std::vector<std::string> texts;  // sample value k stands for texts[k]
  // Counts attempts, failed ones included, because the fake loader raises it before it picks its
  // answer.
  int loads = 0;

  void add(std::string e) {
    std::lock_guard lock(m);
    events.push_back(std::move(e));
    cv.notify_all();
  }
  // Waits until `n` events arrived; the events then.
  std::vector<std::string> wait_for(std::size_t n) {
    std::unique_lock lock(m);
    // The ten seconds only bound a failing run: on a timeout the events so far are returned and
    // the caller's comparison shows what is absent. If more than `n` have arrived, all of them are
    // returned.
    cv.wait_for(lock, 10s, [&] { return events.size() >= n; });
    return events;
  }
};

// A successful synthesis returns one sample, the index of its text in the log, so the fake output
// can name what it plays: the first text gives 0, the second 1. Empty and failing texts add no
// entry, which keeps the indices in step.
class FakeEngine final : public SpeechEngine {
 public:
  explicit FakeEngine(std::shared_ptr<Log> log) : log_(std::move(log)) {}
  Result<std::vector<float>> synthesize(std::string_view text, std::string_view voice, float speed,
                                        std::string_view lang) override {
    // Logged before the outcome is chosen, so empty and failing requests leave an event too.
    // std::to_string writes six decimals, hence the 1.000000 in the expected lists. The call must
    // also come before the lock below, since add takes the same non-recursive mutex.
    log_->add("synth:" + std::string(text) + "/" + std::string(voice) + "/" + std::string(lang) + "/" +
              std::to_string(speed));
    if (text.empty()) return std::vector<float>{};
    if (text == "fail") return fail("voz '" + std::string(voice) + "' não está no voices.bin");
    std::lock_guard lock(log_->m);
    log_->texts.emplace_back(text);
    return std::vector<float>{static_cast<float>(log_->texts.size() - 1)};
  }

 private:
  std::shared_ptr<Log> log_;
};

class FakePlayback final : public Playback {
 public:
  FakePlayback(std::shared_ptr<Log> log, std::string text) : log_(std::move(log)), text_(std::move(text)) {}
  // Dropping a playback counts as stopping it; `stopped_` keeps an explicit stop followed by
  // destruction to a single event.
  ~FakePlayback() override { stop(); }
  void stop() override {
    if (!stopped_) log_->add("stop:" + text_);
    stopped_ = true;
  }

 private:
  std::shared_ptr<Log> log_;
  std::string text_;
  bool stopped_ = false;
};

class FakeOutput final : public AudioOutput {
 public:
  explicit FakeOutput(std::shared_ptr<Log> log) : log_(std::move(log)) {}
  // Marks the moment the output is released, which the tests expect after the last playback has
  // stopped.
  ~FakeOutput() override { log_->add("close"); }
  Result<std::unique_ptr<Playback>> play(std::vector<float> samples, unsigned rate) override {
    std::string text;
    {
      // The inner block gives up the lock before add takes it again. Both at() calls throw on a
      // bad index, so playing an empty sample vector could not pass unnoticed.
      std::lock_guard lock(log_->m);
      text = log_->texts.at(static_cast<std::size_t>(samples.at(0)));
    }
    log_->add("play:" + text + "@" + std::to_string(rate));
    return std::unique_ptr<Playback>(new FakePlayback(log_, text));
  }

 private:
  std::shared_ptr<Log> log_;
};

// Held by shared pointer and read at the time of each call, so a test can change the answers
// between two starts of the same service.
struct Script {
  bool installed = true;
  std::vector<std::string> load_errors;  // answered by the first loads, in turn
  std::string output_error;
  std::chrono::milliseconds load_delay{0};
};

VoiceDeps fake_deps(const std::shared_ptr<Log>& log, std::shared_ptr<Script> script) {
  VoiceDeps d;
  d.installed = [script] { return script->installed; };
  d.files = [] { return VoiceFiles{"m.onnx", "v.bin", "c.json"}; };
  d.load_engine = [log, script](const VoiceFiles& f) -> Result<std::unique_ptr<SpeechEngine>> {
    // The delay comes before the count and the event, so a slow load is logged only once it is
    // over.
    std::this_thread::sleep_for(script->load_delay);
    int n;
    {
      std::lock_guard lock(log->m);
      n = log->loads++;
    }
    log->add("load:" + f.model.string());
    // `n` counts from 0: with one error listed, load 0 fails and load 1 gets an engine.
    if (static_cast<std::size_t>(n) < script->load_errors.size()) return fail(script->load_errors[n]);
    return std::unique_ptr<SpeechEngine>(new FakeEngine(log));
  };
  d.open_output = [log, script]() -> Result<std::unique_ptr<AudioOutput>> {
    if (!script->output_error.empty()) return fail(script->output_error);
    return std::unique_ptr<AudioOutput>(new FakeOutput(log));
  };
  return d;
}

// The last rows fix the fallbacks: moods are case-sensitive, an unknown mood takes the language's
// default voice, and a language that is not exactly "es" gets the English voices, so "witty" with
// "es-ES" gives am_michael.
TEST(VoiceFor, PicksByMoodAndExactLanguage) {
  const struct {
    const char* mood;
    const char* lang;
    const char* voice;
  } cases[] = {
      {"witty", "es", "em_santa"}, {"strict", "es", "em_alex"},  {"calm", "es", "ef_dora"},
      {"warm", "es", "ef_dora"},   {"", "es", "ef_dora"},        {"witty", "en", "am_michael"},
      {"strict", "en", "bm_george"}, {"calm", "en", "af_nicole"}, {"warm", "en", "af_aoede"},
      {"Witty", "en", "af_aoede"},  {"witty", "es-ES", "am_michael"}, {"calm", "ES", "af_nicole"},
      {"odd", "pt", "af_aoede"},
  };
  for (const auto& c : cases) EXPECT_EQ(voice_for(c.mood, c.lang), c.voice) << c.mood << " " << c.lang;
}

// The next text is synthesised before the current sound is stopped, so "synth:Hola" precedes
// "stop:Hello!" and the old sound lasts until the new one is ready.
TEST(VoiceService, FirstSpeakStartsTheWorkerAndLaterOnesOnlyQueue) {
  auto log = std::make_shared<Log>();
  auto script = std::make_shared<Script>();
  {
    VoiceService voice(fake_deps(log, script));
    voice.stop_speaking();  // before any worker: nothing starts
    EXPECT_FALSE(voice.ready());
    EXPECT_TRUE(voice.speak("Hello!", "warm", "en"));
    EXPECT_TRUE(voice.ready());
    EXPECT_TRUE(voice.speak("Hola", "calm", "es"));
  }
  // Dropping the service closes the queue and waits for the worker: it handles what was
  // queued, stops what plays and closes the output.
  EXPECT_EQ(log->wait_for(8), (std::vector<std::string>{"load:m.onnx", "synth:Hello!/af_aoede/en/1.000000",
                                                        "play:Hello!@24000", "synth:Hola/ef_dora/es/1.000000",
                                                        "stop:Hello!", "play:Hola@24000", "stop:Hola", "close"}));
  EXPECT_EQ(log->loads, 1);
}

// Speak and Stop take effect in the order of the calls: "one" is played and then stopped, and the
// texts after it are untouched. The exact list also proves that the second stop and the empty text
// cause no event of their own.
TEST(VoiceService, StopSilencesWhatWasQueuedBeforeItAndNotAfter) {
  auto log = std::make_shared<Log>();
  auto script = std::make_shared<Script>();
  testing::DiagCapture diag;
  {
    VoiceService voice(fake_deps(log, script));
    ASSERT_TRUE(voice.speak("one", "warm", "en"));
    voice.stop_speaking();
    voice.stop_speaking();  // nothing plays: nothing happens
    voice.speak("two", "warm", "en");
    voice.speak("", "warm", "en");      // no phonemes: "two" keeps playing
    voice.speak("fail", "witty", "es");  // an error: "two" keeps playing
    voice.speak("three", "strict", "en");
  }
  const std::vector<std::string> want{
      "load:m.onnx",    "synth:one/af_aoede/en/1.000000",   "play:one@24000",  "stop:one",
      "synth:two/af_aoede/en/1.000000", "play:two@24000",   "synth:/af_aoede/en/1.000000",
      "synth:fail/em_santa/es/1.000000", "synth:three/bm_george/en/1.000000", "stop:two",
      "play:three@24000", "stop:three", "close"};
  EXPECT_EQ(log->wait_for(want.size()), want);
  EXPECT_EQ(diag.lines(), (std::vector<std::string>{"[voz] síntese: voz 'em_santa' não está no voices.bin"}));
}

TEST(VoiceService, FailedStartsAnswerFalseAndTheNextCallStartsOver) {
  auto log = std::make_shared<Log>();
  auto script = std::make_shared<Script>();
  testing::DiagCapture diag;
  VoiceService voice(fake_deps(log, script));

  script->installed = false;
  EXPECT_FALSE(voice.speak("a", "warm", "en"));
  EXPECT_EQ(log->loads, 0);  // no worker without the files

  script->installed = true;
  script->load_errors = {"carregar kokoro.onnx: bad file"};
  EXPECT_FALSE(voice.speak("a", "warm", "en"));
  EXPECT_FALSE(voice.ready());
  voice.stop_speaking();  // still no worker: ignored

  // The only load error was used up by load 0, so this start loads its engine and fails at the
  // output instead, which brings the count to 2.
  script->output_error = "Connection refused";
  EXPECT_FALSE(voice.speak("b", "warm", "en"));
  EXPECT_EQ(log->loads, 2);

  script->output_error.clear();
  EXPECT_TRUE(voice.speak("c", "warm", "en"));
  // Two failed starts leave one load event each; the third adds load, synth and play, so the play
  // is the fifth.
  EXPECT_EQ(log->wait_for(5).back(), "play:c@24000");
  EXPECT_EQ(log->loads, 3);
  EXPECT_EQ(diag.lines(), (std::vector<std::string>{"[voz] carregar Kokoro: carregar kokoro.onnx: bad file",
                                                    "[voz] saída de áudio: Connection refused"}));
}

TEST(VoiceService, ALoadPastTheLimitIsGivenUpAndItsWorkerEndsByItself) {
  auto log = std::make_shared<Log>();
  auto script = std::make_shared<Script>();
  script->load_delay = 300ms;
  VoiceDeps deps = fake_deps(log, script);
  // A load of 300 ms against a limit of 50 makes speak answer false while the load is still
  // running.
  deps.load_limit = 50ms;
  VoiceService voice(std::move(deps));
  EXPECT_FALSE(voice.speak("late", "warm", "en"));
  EXPECT_FALSE(voice.ready());
  // The late worker loads, opens the output, finds its queue closed and closes again.
  EXPECT_EQ(log->wait_for(2), (std::vector<std::string>{"load:m.onnx", "close"}));

  // Changed only after the late worker's "close" was seen, when it no longer reads the script.
  script->load_delay = 0ms;
  EXPECT_TRUE(voice.speak("again", "warm", "en"));
  EXPECT_EQ(log->wait_for(5).back(), "play:again@24000");
}

TEST(VoiceService, ConcurrentFirstCallsStartOneWorker) {
  auto log = std::make_shared<Log>();
  auto script = std::make_shared<Script>();
  // Keeps the first start open long enough for the four callers to meet inside it.
  script->load_delay = 100ms;
  VoiceService voice(fake_deps(log, script));
  std::vector<std::thread> callers;
  std::atomic<int> ok{0};
  for (int i = 0; i < 4; ++i) {
    callers.emplace_back([&, i] {
      if (voice.speak("t" + std::to_string(i), "warm", "en")) ++ok;
    });
  }
  for (auto& t : callers) t.join();
  // Callers that arrive during a start share its result: four successes from a single load.
  EXPECT_EQ(ok, 4);
  EXPECT_EQ(log->loads, 1);
}

}  // namespace
}  // namespace tavro::tutor_voice
