/*
 * Runs `run_pipeline` end to end on scripted audio, recognition and translation, then checks the
 * events, statuses, log lines and usage events it leaves behind. The fixture fills a job and hands
 * out a set of factories; a test swaps single factories to bring in a failure, a pause or a held
 * request. Audio goes from the script through the fake device to the recogniser, whose texts come
 * from a list and not from the sound. A run ends when the device reports its loss, when the shared
 * stop flag is set, or early when a part can't be built or opened. Two small tests at the end
 * cover the silence filter and the timing line.
 */
#include "tavro/app/pipeline_worker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "tavro/core/diag.hpp"
#include "tavro/mt/ollama_client.hpp"
#include "tavro/testing/eventually.hpp"
#include "tavro/testing/held_service.hpp"

namespace tavro::app {
namespace {

using namespace std::chrono_literals;

// 16 kHz mono float audio from a script of loud and quiet stretches; after the script, either
// the device goes away or it keeps delivering the last stretch.
struct AudioScript {
  std::vector<float> samples;
  bool lost_at_end = true;
  // At 16 kHz one millisecond is 16 samples, so speech(300) appends 4800 of them. The constant 0.5
  // only has to count as loud; what was "said" comes from the recogniser's list.
  void speech(int ms) { samples.insert(samples.end(), ms * 16, 0.5f); }
  void quiet(int ms) { samples.insert(samples.end(), ms * 16, 0.0f); }
};

class Device final : public audio::CaptureDevice {
 public:
  explicit Device(std::shared_ptr<const AudioScript> s) : script_(std::move(s)) {}
  Result<audio::DeviceFormat> open(audio::AudioSource, const std::atomic<bool>&) override {
    return audio::DeviceFormat{"roteiro", 16000, 1};
  }
  // Each read sleeps 1 ms but delivers up to 100 ms of audio, so a script plays far faster than
  // real time. The position advances by what was delivered, and the last read of a script may be
  // shorter.
  Status<> read(std::vector<std::uint8_t>& bytes, std::chrono::milliseconds) override {
    std::this_thread::sleep_for(1ms);
    const auto& s = script_->samples;
    if (pos_ >= s.size()) {
      // The loss is reported only on the read after the last sample, so the whole script has been
      // delivered by then.
      if (script_->lost_at_end) return fail(std::string("dispositivo sumiu"));
      // Past the end, 320 samples (20 ms) repeat the last value: a script ending in speech stays
      // loud for ever and one ending in quiet stays quiet. Such a run has to be ended through the
      // stop flag. An empty script counts as quiet.
      for (int i = 0; i < 320; ++i) append(bytes, s.empty() ? 0.0f : s.back());
      return {};
    }
    // 1600 samples are 100 ms. The first test's script lasts 4 * (200 + 300) + 400 = 2400 ms, or
    // 38400 samples, and so takes 24 reads.
    const std::size_t n = std::min<std::size_t>(1600, s.size() - pos_);
    for (std::size_t i = 0; i < n; ++i) append(bytes, s[pos_ + i]);
    pos_ += n;
    return {};
  }
  void close() override {}

 private:
  static void append(std::vector<std::uint8_t>& bytes, float v) {
    std::uint8_t b[4];
    // The device hands out raw bytes, so each float is copied as its four bytes in the machine's
    // own order, matching the float format that `open` leads the pipeline to expect.
    std::memcpy(b, &v, 4);
    bytes.insert(bytes.end(), b, b + 4);
  }
  std::shared_ptr<const AudioScript> script_;
  std::size_t pos_ = 0;
};

class ScriptedRecogniser final : public Recogniser {
 public:
  explicit ScriptedRecogniser(std::deque<std::string> texts) : texts_(std::move(texts)) {}
  Result<asr::Transcription, AsrError> transcribe(std::span<const std::int16_t>, std::uint32_t rate) override {
    EXPECT_EQ(rate, 16000u);
    // Texts are used up in order, one for each recognition. Once they run out the answer is "fim",
    // so a recognition the test did not plan for shows up as an unexpected text instead of a
    // crash.
    std::string t = texts_.empty() ? std::string("fim") : texts_.front();
    if (!texts_.empty()) texts_.pop_front();
    return asr::Transcription{t, std::string("en")};
  }

 private:
  std::deque<std::string> texts_;
};

struct RecordingTranslator final : public mt::Translator {
  // Shared with the fixture, because the translator itself is given away to the pipeline and the
  // requests must still be readable after the run.
  std::shared_ptr<std::vector<mt::TranslateRequest>> seen = std::make_shared<std::vector<mt::TranslateRequest>>();
  Result<std::string, MtError> translate(const mt::TranslateRequest& req) override {
    seen->push_back(req);
    return "tr(" + req.text + ")";
  }
  std::string name() const override { return "tavro-cloud"; }
};

class PipelineWorkerTest : public ::testing::Test {
 protected:
  PipelineWorkerTest() {
    // The sink is global and captures this fixture, so the destructor has to take it out again
    // before `mutex` and `lines` are destroyed. The lock is there because a run may log from
    // another thread than the test's.
    set_diag_sink([this](std::string_view l) {
      std::lock_guard lock(mutex);
      lines.emplace_back(l);
    });
    job.events = &sink;
    job.config.source = "system";
    job.config.whisper_model_id = "ggml-tiny.bin";
    job.config.mt_provider = "tavro-cloud";
    job.config.mt_model = "tavro-cloud";
    job.config.lang_to = "pt";
    job.config.whisper_lang = "en";
    // The scripts leave at least 200 ms of quiet after a stretch of speech that is meant to end,
    // twice this value, so each such stretch becomes an utterance of its own.
    job.config.end_sil_ms = 100;
    job.stop = std::make_shared<std::atomic<bool>>(false);
  }
  ~PipelineWorkerTest() override { set_diag_sink({}); }

  // Builds working parts for one run. The factories capture the fixture by pointer, so the parts
  // must not outlive it; the texts are copied, so every recogniser built starts again from the
  // first one.
  PipelineParts parts(std::shared_ptr<const AudioScript> script, std::deque<std::string> texts) {
    PipelineParts p;
    p.make_translator = [this](const PipelineConfig&) -> Result<std::unique_ptr<mt::Translator>, TranslatorBuildError> {
      translator_built = true;
      auto t = std::make_unique<RecordingTranslator>();
      // Until this factory has run, `requests` is null. Tests that replace the factory or switch
      // translation off must not read it.
      requests = t->seen;
      return std::unique_ptr<mt::Translator>(std::move(t));
    };
    p.make_recogniser = [texts](const std::filesystem::path&, const std::optional<std::string>&)
        -> Result<std::unique_ptr<Recogniser>, AsrError> {
      return std::unique_ptr<Recogniser>(new ScriptedRecogniser(texts));
    };
    p.capture_devices = [script] { return std::unique_ptr<audio::CaptureDevice>(new Device(script)); };
    p.report_event = [this](std::string_view n, Json props) {
      std::lock_guard lock(mutex);
      usage.emplace_back(std::string(n), std::move(props));
    };
    return p;
  }

  // Leaves out "transcrevendo", so the expected lists show only what the status settles on around
  // each recognition.
  std::vector<std::string> statuses() const {
    std::vector<std::string> out;
    for (const auto& e : sink.events()) {
      if (e.name == "overlay:status" && e.payload["status"] != "transcrevendo") out.push_back(e.payload["status"]);
    }
    return out;
  }
  std::vector<Json> captions() const {
    std::vector<Json> out;
    for (const auto& e : sink.events()) {
      if (e.name == "caption:final") out.push_back(e.payload);
    }
    return out;
  }
  bool has_line(const std::string& l) {
    std::lock_guard lock(mutex);
    return std::find(lines.begin(), lines.end(), l) != lines.end();
  }

  RecordingSink sink;
  PipelineJob job;
  // Guards `lines` and `usage`, which the callbacks fill. The tests read `usage` without it, which
  // holds only once `run_pipeline` has returned.
  std::mutex mutex;
  std::vector<std::string> lines;
  std::vector<std::pair<std::string, Json>> usage;
  std::shared_ptr<std::vector<mt::TranslateRequest>> requests;
  bool translator_built = false;
};

TEST_F(PipelineWorkerTest, CaptionsFilteredTranslatedWithContextUntilCaptureIsLost) {
  auto script = std::make_shared<AudioScript>();
  for (int i = 0; i < 4; ++i) {
    script->quiet(200);
    script->speech(300);
  }
  script->quiet(400);
  // One text for each of the four stretches of speech. "[music]" is dropped as silence and the
  // second "Hello again" as a repeat, which leaves two captions.
  auto end = run_pipeline(job, parts(script, {"- Hello there", "[music]", "Hello again", "Hello again"}));
  EXPECT_EQ(end, WorkerEnd::CaptureLost);
  EXPECT_EQ(job.last_status, "captura encerrada — inicie de novo");

  auto caps = captions();
  ASSERT_EQ(caps.size(), 2u);
  EXPECT_EQ(caps[0]["original"], "- Hello there");  // the dash stays
  EXPECT_EQ(caps[0]["translated"], "tr(- Hello there)");
  EXPECT_EQ(caps[1]["original"], "Hello again");
  // Pins the number of fields in a caption, so adding or removing one has to be reflected here.
  EXPECT_EQ(caps[1].size(), 5u);
  // Neither the silent text nor the repeat reached the translator. The context of the second
  // request is the earlier translation, not the original text.
  ASSERT_EQ(requests->size(), 2u);
  EXPECT_TRUE((*requests)[0].context.empty());
  EXPECT_EQ((*requests)[1].context, (std::vector<std::string>{"tr(- Hello there)"}));
  EXPECT_EQ((*requests)[1].from, "en");
  EXPECT_EQ((*requests)[1].to, "pt");

  EXPECT_EQ(sink.events().front().name, "overlay:langs");
  EXPECT_EQ(sink.events().front().payload, Json({{"from", "en"}, {"to", "pt"}}));
  // The repeat shows nothing, but its recognition is over: back to "ao vivo".
  EXPECT_EQ(statuses(), (std::vector<std::string>{"carregando…", "ao vivo", "ao vivo", "silêncio", "ao vivo",
                                                  "ao vivo", "parado", "captura encerrada — inicie de novo"}));
  ASSERT_EQ(usage.size(), 1u);
  EXPECT_EQ(usage[0].first, "sessao_iniciada");
  EXPECT_EQ(usage[0].second.dump(), R"({"provedor":"tavro-cloud","so":"linux"})");
  EXPECT_TRUE(has_line("[pipeline] iniciando (ggml-tiny.bin)"));
  EXPECT_TRUE(has_line("[pipeline] parado"));
}

TEST_F(PipelineWorkerTest, StopDuringSpeechFlushesOneLastCaption) {
  auto script = std::make_shared<AudioScript>();
  script->quiet(100);
  script->speech(100);
  script->lost_at_end = false;  // speech goes on until stopped
  job.config.no_translate = true;
  auto p = parts(script, {"still talking"});
  // The run occupies the test's own thread, so the stop has to come from another one. It waits for
  // "transcrevendo" to be the newest event, and after about 5 s sets the flag anyway, so a status
  // that never comes fails the checks below instead of hanging the run.
  std::thread stopper([&] {
    for (int i = 0; i < 5000; ++i) {
      // Looking for a status among the names first also makes sure there is at least one event
      // before `back()` is called.
      auto names = sink.names();
      if (std::find(names.begin(), names.end(), "overlay:status") != names.end() &&
          sink.events().back().payload == Json({{"status", "transcrevendo"}})) {
        break;
      }
      std::this_thread::sleep_for(1ms);
    }
    job.stop->store(true);
  });
  auto end = run_pipeline(job, p);
  stopper.join();
  EXPECT_EQ(end, WorkerEnd::Stopped);
  auto caps = captions();
  // The only scripted text is used up by the flush; a further recognition would have brought
  // "fim".
  ASSERT_EQ(caps.size(), 1u);
  EXPECT_EQ(caps[0]["translated"], caps[0]["original"]);  // translation off shows the transcript
  EXPECT_FALSE(translator_built);
  EXPECT_EQ(statuses().back(), "parado");
  EXPECT_TRUE(has_line("[pipeline] NO_TRANSLATE: pulando tradução (mostra transcrição direto)"));
}

// A stop while the provider still thinks cuts its request: the run ends without the answer,
// that utterance fails as any translation does, and no caption follows the stop.
TEST_F(PipelineWorkerTest, StopCutsATranslationTheProviderHolds) {
  testing::HeldService provider(R"({"response":"tarde demais"})");
  auto script = std::make_shared<AudioScript>();
  script->quiet(100);
  script->speech(300);
  script->quiet(300);
  script->lost_at_end = false;  // quiet goes on until stopped
  auto p = parts(script, {"Hello there"});
  p.make_translator = [&](const PipelineConfig&) -> Result<std::unique_ptr<mt::Translator>, TranslatorBuildError> {
    return std::unique_ptr<mt::Translator>(new mt::OllamaClient("m", provider.base(), std::chrono::minutes(10)));
  };
  // The explicit async policy matters: a deferred run would not start before `get()`, and the
  // waits below would see nothing happen.
  auto run = std::async(std::launch::async, [&] { return run_pipeline(job, p); });
  // The stop must come after the request has reached the provider; earlier, it would end the run
  // without ever testing the cut.
  ASSERT_TRUE(testing::eventually([&] { return provider.arrived() == 1; }));
  job.stop->store(true);
  // The result is kept and checked only after `let_go()`. Leaving the test while the run still
  // waits would block in the future's destructor, which joins a `std::async` task.
  const bool ended_while_held = testing::eventually([&] { return run.wait_for(0s) == std::future_status::ready; });
  provider.let_go();
  ASSERT_TRUE(ended_while_held) << "the stop waited for the provider's answer";
  EXPECT_EQ(run.get(), WorkerEnd::Stopped);
  EXPECT_TRUE(captions().empty());
  EXPECT_EQ(statuses(), (std::vector<std::string>{"carregando…", "ao vivo", "erro MT", "parado"}));
  EXPECT_TRUE(has_line("[pipeline] MT: interrompida pela parada"));
}

TEST_F(PipelineWorkerTest, WhilePausedSpeechIsDropped) {
  auto script = std::make_shared<AudioScript>();
  script->quiet(100);
  script->speech(300);
  script->quiet(300);
  // The flag is already set when the run starts and never changes. The script ends in a lost
  // device, so no stop is needed.
  job.paused = std::make_shared<const std::atomic<bool>>(true);
  EXPECT_EQ(run_pipeline(job, parts(script, {"nunca"})), WorkerEnd::CaptureLost);
  EXPECT_TRUE(captions().empty());
  // A run started while paused says so, not "ao vivo".
  EXPECT_EQ(statuses(), (std::vector<std::string>{"carregando…", "pausado", "parado", "captura encerrada — inicie de novo"}));
}

// A pause pressed while an utterance is being recognised: its caption still comes, but the
// status then says paused, since every later chunk is dropped.
TEST_F(PipelineWorkerTest, PauseDuringRecognitionLeavesThePausedStatus) {
  auto script = std::make_shared<AudioScript>();
  script->quiet(100);
  script->speech(300);
  script->quiet(300);
  // The job gets a read-only view of this same flag, while the recogniser below keeps the writable
  // one.
  auto paused = std::make_shared<std::atomic<bool>>(false);
  job.paused = paused;
  auto p = parts(script, {});
  p.make_recogniser = [paused](const std::filesystem::path&, const std::optional<std::string>&)
      -> Result<std::unique_ptr<Recogniser>, AsrError> {
    struct PausingRecogniser final : Recogniser {
      std::shared_ptr<std::atomic<bool>> paused;
      Result<asr::Transcription, AsrError> transcribe(std::span<const std::int16_t>, std::uint32_t) override {
        // Pausing from inside the recognition puts the pause at an exact point, after the
        // utterance was cut and before its caption, with no timing involved.
        paused->store(true);
        return asr::Transcription{"olá", std::string("en")};
      }
    };
    auto r = std::make_unique<PausingRecogniser>();
    r->paused = paused;
    return std::unique_ptr<Recogniser>(std::move(r));
  };
  EXPECT_EQ(run_pipeline(job, p), WorkerEnd::CaptureLost);
  EXPECT_EQ(captions().size(), 1u);
  EXPECT_EQ(statuses(), (std::vector<std::string>{"carregando…", "ao vivo", "pausado", "parado",
                                                  "captura encerrada — inicie de novo"}));
}

TEST_F(PipelineWorkerTest, EarlyEndsSayWhy) {
  struct Case {
    const char* name;
    std::optional<TranslatorBuildError::Kind> translator_error;
    bool recogniser_fails;
    std::optional<std::string> capture_error;  // the device's open failure
    bool automatic;
    std::string status;
    const char* line;        // nullptr: none expected
    const char* usage_motivo;  // nullptr: no usage event
  };
  using K = TranslatorBuildError::Kind;
  // The last two cases differ in nothing but the text of the open error, and that text chooses the
  // status. The two local engine cases differ only in `automatic`, and the automatic start reports
  // no usage event.
  const std::vector<Case> cases = {
      {"gemini key", K::NoGeminiKey, false, std::nullopt, false, "adicione sua chave em Tradução",
       "[pipeline] gemini BYO: chave não configurada", nullptr},
      {"local engine", K::NoLocalEngine, false, std::nullopt, false, "escolha Tavro Cloud em Tradução",
       "[pipeline] motor local: o motor local ainda não está disponível no Linux", "sem_motor_local"},
      {"local engine, automatic", K::NoLocalEngine, false, std::nullopt, true, "escolha Tavro Cloud em Tradução", nullptr,
       nullptr},
      {"no account", K::NoSessionToken, false, std::nullopt, false, "entre na sua conta em Conta", nullptr, nullptr},
      {"whisper", std::nullopt, true, std::nullopt, false, "erro ASR", "[pipeline] whisper: ASR indisponível: sem modelo",
       nullptr},
      // On Linux the usual reason is a sound server that is not there, not a permission.
      {"no sound server", std::nullopt, false, "conectar ao servidor PulseAudio: Connection refused", false,
       "erro captura — servidor de som (PulseAudio/PipeWire) inacessível",
       "[pipeline] captura: erro do backend de áudio: conectar ao servidor PulseAudio: Connection refused", nullptr},
      {"no device", std::nullopt, false, "device default (Render): No such entity", false,
       "erro captura — permissão de microfone?", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Events and usage start afresh for each case, but `lines` is kept, so a log line expected by
    // one case must not also be produced by an earlier one.
    sink.clear();
    usage.clear();
    job.automatic = c.automatic;
    // The empty script makes a missed failure visible: the device would be lost on its first read
    // and the run would end as CaptureLost, not EndedEarly.
    auto p = parts(std::make_shared<AudioScript>(), {});
    if (c.translator_error) {
      const auto kind = *c.translator_error;
      p.make_translator = [kind](const PipelineConfig& cfg) -> Result<std::unique_ptr<mt::Translator>, TranslatorBuildError> {
        return fail(TranslatorBuildError{kind, cfg.mt_provider});
      };
    }
    if (c.capture_error) {
      struct Refusing final : audio::CaptureDevice {
        std::string why;
        Result<audio::DeviceFormat> open(audio::AudioSource, const std::atomic<bool>&) override { return fail(why); }
        Status<> read(std::vector<std::uint8_t>&, std::chrono::milliseconds) override { return {}; }
        void close() override {}
      };
      p.capture_devices = [why = *c.capture_error] {
        auto d = std::make_unique<Refusing>();
        d->why = why;
        return std::unique_ptr<audio::CaptureDevice>(std::move(d));
      };
    }
    if (c.recogniser_fails) {
      p.make_recogniser = [](const std::filesystem::path&, const std::optional<std::string>&)
          -> Result<std::unique_ptr<Recogniser>, AsrError> { return fail(AsrError::unavailable("sem modelo")); };
    }
    EXPECT_EQ(run_pipeline(job, p), WorkerEnd::EndedEarly);
    EXPECT_EQ(statuses(), (std::vector<std::string>{"carregando…", c.status}));
    EXPECT_EQ(job.last_status, c.status);
    if (c.line) {
      EXPECT_TRUE(has_line(c.line));
    }
    if (c.usage_motivo) {
      ASSERT_EQ(usage.size(), 1u);
      EXPECT_EQ(usage[0].second.dump(), Json({{"motivo", c.usage_motivo}, {"so", "linux"}}).dump());
    } else {
      // A start that fails also leaves out the "sessao_iniciada" event that a working run reports.
      EXPECT_TRUE(usage.empty());
    }
  }
}

TEST(TranscriptFilter, DropsWhatSaysNothing) {
  struct Case {
    const char* text;
    bool silence;
  };
  // A text is silence when no letter or digit is left outside a closed pair of brackets. "(risos)
  // e depois" has words after the bracket and "[ruído" never closes, so both are kept. "♪ ♪" and
  // "日本語" are both made of multi-byte characters, so the filter can't go by bytes outside ASCII
  // alone.
  const Case cases[] = {
      {"", true},
      {"   ", true},
      {"- ", true},
      {"...", true},
      {"♪ ♪", true},
      {"[Música]", true},
      {"(risos)", true},
      {"(risos) e depois", false},
      {"[ruído", false},
      {"- Olá, tudo bem?", false},
      {"-- 42", false},
      {"日本語", false},
      {"Ação", false},
  };
  for (const auto& c : cases) EXPECT_EQ(transcript_is_silence(c.text), c.silence) << c.text;
}

TEST(TimingLine, NamesEveryDuration) {
  // The processing time is the sum of the first two durations, 120 + 80 = 200. The end-to-end 900
  // is passed in separately and also holds time spent outside them.
  EXPECT_EQ(timing_line("14:03:07.250", 120, 80, 900),
            "[caption 14:03:07.250] ASR 120ms · MT 80ms · processamento 200ms · PONTA A PONTA 900ms");
}

}  // namespace
}  // namespace tavro::app
