#include "tavro/app/pipeline.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "tavro/app/app_state.hpp"
#include "tavro/core/prefs.hpp"
#include "tavro/testing/eventually.hpp"
#include "tavro/testing/model_files.hpp"
#include "tavro/testing/pipeline_with_worker.hpp"
#include "tavro/testing/temp_dir.hpp"
#include "tavro/testing/thread_limit.hpp"

#include "tavro/app/config_summary.hpp"
#include "tavro/cloud/whisper_download_record.hpp"
#include "tavro/store/history_store.hpp"
#include "tavro/store/queries.hpp"
#include "tavro/store/writes.hpp"

namespace tavro::app {
namespace {

using tavro::testing::PipelineWithWorker;
using tavro::testing::ScopedDataDir;
using tavro::testing::ScopedNoThreads;

// A worker that waits for its stop flag and records the jobs it was given.
struct FakeWorker {
  std::mutex mutex;
  std::vector<PipelineJob> jobs;
  WorkerEnd end_by_itself = WorkerEnd::Stopped;
  std::string last_status;  // what a run that ends by itself last showed
  bool wait_for_stop = true;
  // When valid, a stopped worker waits on it before ending, as one flushing its last
  // utterance through Whisper and the translator does.
  std::shared_future<void> finish_after_stop;
  std::atomic<bool> stopping{false};

  WorkerEnd operator()(PipelineJob& job) {
    {
      std::lock_guard lock(mutex);
      jobs.push_back(job);
    }
    if (!wait_for_stop) {
      job.last_status = last_status;
      return end_by_itself;
    }
    while (!job.stop->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stopping = true;
    if (finish_after_stop.valid()) finish_after_stop.wait();
    return WorkerEnd::Stopped;
  }
  void wait_stopping() {
    testing::eventually([&] { return stopping.load(); });
  }
  // The jobs seen so far, once at least n arrived (or once the hang guard gives up).
  std::vector<PipelineJob> wait_jobs(std::size_t n) {
    testing::eventually([&] {
      std::lock_guard lock(mutex);
      return jobs.size() >= n;
    });
    std::lock_guard lock(mutex);
    return jobs;
  }
};

struct Calls {
  std::vector<std::string> log;
  std::vector<std::pair<std::string, Json>> usage;
};

// The overlay as the pipeline sees it: present or not, and each show or hide recorded.
struct OverlayWindows : WindowOps {
  explicit OverlayWindows(Calls& c) : calls(c) {}
  bool overlay_exists() override { return present; }
  void show_overlay(bool v) override { calls.log.push_back(v ? "show" : "hide"); }
  Calls& calls;
  bool present = true;
};

class PipelineControlTest : public ::testing::Test {
 protected:
  PipelineControlTest() : state(base_config(), nullptr, sink, windows) {
    data.put("ggml-base.bin", testing::whisper_model_bytes());
    data.put("ggml-cut.bin", testing::whisper_model_bytes().substr(0, 1000));
    pipeline = std::make_unique<PipelineWithWorker>(state, parts(), [this](PipelineJob& job) { return worker(job); });
  }

  static PipelineConfig base_config() {
    PipelineConfig cfg;
    cfg.source = "system";
    cfg.whisper_model_id = "ggml-base.bin";
    cfg.mt_provider = "tavro-cloud";
    cfg.mt_model = "tavro-cloud";
    cfg.lang_to = "pt";
    return cfg;
  }

  PipelineParts parts() {
    PipelineParts p;
    p.report_event = [this](std::string_view name, Json props) {
      calls.usage.emplace_back(std::string(name), std::move(props));
    };
    p.has_gemini_key = [this] { return gemini_key; };
    return p;
  }

  void set_config(const std::function<void(PipelineConfig&)>& edit) {
    std::lock_guard lock(state.config_mutex);
    edit(state.config);
  }

  ScopedDataDir data;
  RecordingSink sink;
  FakeWorker worker;
  Calls calls;
  OverlayWindows windows{calls};
  AppState state;
  bool gemini_key = false;
  std::unique_ptr<PipelineWithWorker> pipeline;
};

Json running(bool on, bool paused = false) { return Json{{"running", on}, {"paused", paused}}; }

TEST_F(PipelineControlTest, StartThenStopEmitsInOrderAndTogglesOverlay) {
  ASSERT_TRUE(pipeline->start(false).ok());
  EXPECT_TRUE(pipeline->status().running);
  pipeline->stop();
  EXPECT_FALSE(pipeline->running());

  auto events = sink.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].payload, running(true));
  EXPECT_EQ(events[1].payload, running(false));
  EXPECT_EQ(calls.log, (std::vector<std::string>{"show", "hide"}));
  auto jobs = worker.wait_jobs(1);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].model_path, data.data() / "ggml-base.bin");
  EXPECT_FALSE(jobs[0].automatic);
  EXPECT_FALSE(jobs[0].store);
}

TEST_F(PipelineControlTest, StopWithNothingRunningEmitsNothing) {
  pipeline->stop();
  EXPECT_TRUE(sink.events().empty());
  EXPECT_TRUE(calls.log.empty());
}

TEST_F(PipelineControlTest, SecondStartStopsTheFirstWorker) {
  ASSERT_TRUE(pipeline->start(true).ok());
  ASSERT_TRUE(pipeline->start(false).ok());
  auto events = sink.events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].payload, running(true));
  EXPECT_EQ(events[1].payload, running(false));
  EXPECT_EQ(events[2].payload, running(true));
  EXPECT_EQ(calls.log, (std::vector<std::string>{"show", "hide", "show"}));
  auto jobs = worker.wait_jobs(2);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_TRUE(jobs[0].automatic);
  EXPECT_FALSE(jobs[1].automatic);
}

// The checks fail in a fixed order; only the model and Gemini checks send a usage event, and
// only when the user asked for the start.
TEST_F(PipelineControlTest, StartChecksFailInOrderWithUsageEventsOnUserStartsOnly) {
  struct Case {
    const char* name;
    bool overlay;
    const char* model;
    const char* provider;
    const char* mt_model;
    bool no_translate;
    std::string error;
    const char* motivo;  // nullptr: no usage event
  };
  const std::vector<Case> cases = {
      {"overlay first", false, "missing.bin", "gemini", "m", false, "janela overlay não encontrada", nullptr},
      {"model", true, "missing.bin", "gemini", "m", false, "modelo `missing.bin` não baixado — baixe em Settings",
       "sem_modelo_de_audio"},
      {"model cut short", true, "ggml-cut.bin", "tavro-cloud", "m", false,
       "modelo `ggml-cut.bin` não baixado — baixe em Settings", "sem_modelo_de_audio"},
      {"model outside the data folder", true, "../ggml-base.bin", "tavro-cloud", "m", false,
       "modelo `../ggml-base.bin` não baixado — baixe em Settings", "sem_modelo_de_audio"},
      {"gemini key", true, "ggml-base.bin", "gemini", "gemini-2.5-flash", false,
       "Adicione a chave do Gemini em Settings antes de iniciar.", "sem_chave_gemini"},
      {"local model", true, "ggml-base.bin", "local", "tg.Q2_K.gguf", false,
       "Baixe o tradutor local em Ajustes → Tradução (ou troque pro Tavro Cloud) antes de iniciar.", nullptr},
  };
  for (const auto& c : cases) {
    for (bool automatic : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (automatic ? " (automatic)" : " (user)"));
      calls.usage.clear();
      sink.clear();
      windows.present = c.overlay;
      set_config([&](PipelineConfig& cfg) {
        cfg.whisper_model_id = c.model;
        cfg.mt_provider = c.provider;
        cfg.mt_model = c.mt_model;
        cfg.no_translate = c.no_translate;
      });
      auto r = pipeline->start(automatic);
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.error);
      // The overlay says why nothing runs; nothing else is announced.
      ASSERT_EQ(sink.events().size(), 1u);
      EXPECT_EQ(sink.events()[0].name, "overlay:status");
      EXPECT_EQ(sink.events()[0].payload, Json({{"status", c.error}}));
      if (c.motivo && !automatic) {
        ASSERT_EQ(calls.usage.size(), 1u);
        EXPECT_EQ(calls.usage[0].first, "sessao_falhou");
        EXPECT_EQ(calls.usage[0].second.dump(), Json({{"motivo", c.motivo}, {"so", "linux"}}).dump());
      } else {
        EXPECT_TRUE(calls.usage.empty());
      }
    }
  }
  EXPECT_TRUE(worker.wait_jobs(0).empty());
}

TEST_F(PipelineControlTest, TranslationOffNeedsNoKeyAndNoLocalModel) {
  for (const char* provider : {"gemini", "local"}) {
    set_config([&](PipelineConfig& cfg) {
      cfg.mt_provider = provider;
      cfg.mt_model = "absent.gguf";
      cfg.no_translate = true;
    });
    EXPECT_TRUE(pipeline->start(false).ok()) << provider;
  }
  set_config([&](PipelineConfig& cfg) {
    cfg.mt_provider = "gemini";
    cfg.no_translate = false;
  });
  gemini_key = true;
  EXPECT_TRUE(pipeline->start(false).ok());
  data.put("tg.Q4_K_M.gguf", "x");
  set_config([&](PipelineConfig& cfg) {
    cfg.mt_provider = "local";
    cfg.mt_model = "tg.Q4_K_M.gguf";
  });
  EXPECT_TRUE(pipeline->start(false).ok());
}

TEST_F(PipelineControlTest, FailedStartStillStopsTheRunningPipeline) {
  ASSERT_TRUE(pipeline->start(false).ok());
  set_config([](PipelineConfig& cfg) { cfg.whisper_model_id = "ggml-small.bin"; });
  EXPECT_FALSE(pipeline->start(false).ok());
  EXPECT_FALSE(pipeline->running());
  auto events = sink.events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].payload, running(false));
  EXPECT_EQ(events[2].payload, Json({{"status", "modelo `ggml-small.bin` não baixado — baixe em Settings"}}));
}

// While no model is active, the model the overlay names is the one being fetched (it becomes
// the configured one when it arrives), and the overlay follows that download while it still
// says the model is missing.
TEST_F(PipelineControlTest, TheMissingModelNamedIsTheOneBeingFetchedAndTheOverlayFollowsItsDownload) {
  cloud::clear_whisper_download_records();
  std::filesystem::remove(data.data() / "ggml-base.bin");
  set_config([](PipelineConfig& cfg) { cfg.whisper_model_id = "ggml-tiny.bin"; });  // nothing active
  const auto shown = [&] { return sink.events().back().payload.at("status").get<std::string>(); };
  const std::string failed =
      "modelo `ggml-base.bin` não baixado (HTTP: Could not resolve host: huggingface.co) — tente de novo em Settings";

  ASSERT_FALSE(pipeline->start(true).ok());
  EXPECT_EQ(shown(), "modelo `ggml-tiny.bin` não baixado — baixe em Settings");

  struct Step {
    std::function<void()> change;
    std::string overlay;
  };
  const std::vector<Step> steps = {
      {[] { cloud::note_whisper_download_started("ggml-base.bin"); }, "baixando o modelo `ggml-base.bin`…"},
      {[] { cloud::note_whisper_download_failed("ggml-base.bin", "HTTP: Could not resolve host: huggingface.co"); },
       failed},
      {[] { cloud::note_whisper_download_started("ggml-base.bin"); }, "baixando o modelo `ggml-base.bin`…"},
      {[] { cloud::note_whisper_download_failed("ggml-base.bin", "HTTP: Could not resolve host: huggingface.co"); },
       failed},
  };
  for (const auto& step : steps) {
    step.change();
    pipeline->model_download_changed();
    EXPECT_EQ(shown(), step.overlay);
    EXPECT_EQ(pipeline->status().active_model, "ggml-base.bin");
  }
  // A start asked for meanwhile says the same.
  auto refused = pipeline->start(false);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), failed);

  // A model made active by hand is the one named, whatever else was fetched.
  data.put(".active", "ggml-small.bin");
  set_config([](PipelineConfig& cfg) { cfg.whisper_model_id = "ggml-small.bin"; });
  auto own = pipeline->start(true);
  ASSERT_FALSE(own.ok());
  EXPECT_EQ(own.error(), "modelo `ggml-small.bin` não baixado — baixe em Settings");
  std::filesystem::remove(data.data() / ".active");
  set_config([](PipelineConfig& cfg) { cfg.whisper_model_id = "ggml-tiny.bin"; });
  ASSERT_FALSE(pipeline->start(true).ok());

  // The model arrives and is made the configured one: nothing stands in the way of a start.
  data.put("ggml-base.bin", testing::whisper_model_bytes());
  set_config([](PipelineConfig& cfg) { cfg.whisper_model_id = "ggml-base.bin"; });
  cloud::note_whisper_download_done("ggml-base.bin");
  pipeline->model_download_changed();
  EXPECT_EQ(shown(), "pronto — inicie em Settings");

  // Once the overlay has moved on, downloads leave it alone, and so does a running pipeline.
  const auto before = sink.events().size();
  cloud::note_whisper_download_failed("ggml-small.bin", "HTTP 404 Not Found");
  pipeline->model_download_changed();
  ASSERT_TRUE(pipeline->start(false).ok());
  const auto started = sink.events().size();
  pipeline->model_download_changed();
  EXPECT_EQ(before + 1, started);
  EXPECT_EQ(sink.events().size(), started);
  cloud::clear_whisper_download_records();
}

// A run that ends by itself is reported as not running straight away, with what it last
// showed (the pages tell the user why), and the next stop still joins it.
TEST_F(PipelineControlTest, WorkerEndingByItselfReportsNotRunning) {
  worker.wait_for_stop = false;
  worker.end_by_itself = WorkerEnd::EndedEarly;
  worker.last_status = "entre na sua conta em Conta";
  ASSERT_TRUE(pipeline->start(false).ok());
  testing::eventually([&] { return sink.events().size() >= 2; });
  auto events = sink.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].payload.dump(), R"({"running":false,"paused":false,"status":"entre na sua conta em Conta"})");
  EXPECT_FALSE(pipeline->status().running);

  sink.clear();
  pipeline->announce_status();
  ASSERT_EQ(sink.events().size(), 1u);
  EXPECT_EQ(sink.events()[0].payload, running(false));
  pipeline->stop();
  EXPECT_FALSE(pipeline->running());
}

TEST_F(PipelineControlTest, WorkerThatThrowsIsContained) {
  pipeline.reset();
  pipeline = std::make_unique<PipelineWithWorker>(state, PipelineParts{},
                                                  [](PipelineJob&) -> WorkerEnd { throw std::runtime_error("boom"); });
  ASSERT_TRUE(pipeline->start(false).ok());
  testing::eventually([&] { return sink.events().size() >= 3; });
  auto names = sink.names();
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[1], "overlay:status");
  EXPECT_EQ(sink.events()[2].payload.dump(), R"({"running":false,"paused":false,"status":"erro interno — inicie de novo"})");
}

// The status reads run on the main thread: a stop waiting for its worker must not hold them.
TEST_F(PipelineControlTest, StatusAnswersWhileAStoppingWorkerFinishes) {
  std::promise<void> finish;
  worker.finish_after_stop = finish.get_future().share();
  ASSERT_TRUE(pipeline->start(false).ok());
  std::thread stopper([this] { pipeline->stop(); });
  worker.wait_stopping();

  auto reads = std::async(std::launch::async, [this] {
    pipeline->announce_status();
    return pipeline->status();
  });
  // Only bounds how long a broken build hangs before the worker is let go.
  const bool answered_while_blocked = reads.wait_for(std::chrono::minutes(5)) == std::future_status::ready;
  finish.set_value();
  stopper.join();
  EXPECT_TRUE(answered_while_blocked);
  EXPECT_FALSE(reads.get().running);
  auto events = sink.events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].payload, running(false));  // ui_ready's, before the stop's own
}

TEST_F(PipelineControlTest, UiReadyReportsTheCurrentState) {
  pipeline->announce_status();
  ASSERT_TRUE(pipeline->start(false).ok());
  pipeline->announce_status();
  auto events = sink.events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].payload, running(false));
  EXPECT_EQ(events[2].payload, running(true));
}

TEST_F(PipelineControlTest, PauseToggleFlipsAndSurvivesRestarts) {
  // The overlay's word and the pages' state after each change, in that order.
  auto last_told = [&] {
    auto events = sink.events();
    EXPECT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2].name, "overlay:status");
    EXPECT_EQ(events.back().name, "pipeline:status");
    return std::pair{events[events.size() - 2].payload, events.back().payload};
  };
  EXPECT_FALSE(pipeline->paused());
  pipeline->toggle_pause();
  EXPECT_TRUE(pipeline->paused());
  EXPECT_EQ(last_told(), std::pair(Json({{"status", "pausado"}}), running(false, true)));
  ASSERT_TRUE(pipeline->start(false).ok());
  EXPECT_EQ(sink.events().back().payload, running(true, true));
  pipeline->stop();
  EXPECT_TRUE(pipeline->paused());
  pipeline->toggle_pause();
  EXPECT_FALSE(pipeline->paused());
  // Resuming with nothing running does not claim a live pipeline; with one it does.
  EXPECT_EQ(last_told(), std::pair(Json({{"status", "parado"}}), running(false)));
  ASSERT_TRUE(pipeline->start(false).ok());
  pipeline->toggle_pause();
  EXPECT_TRUE(pipeline->status().paused);
  pipeline->toggle_pause();
  EXPECT_EQ(last_told(), std::pair(Json({{"status", "ao vivo"}}), running(true)));
  // The settings page's resume ends a pause the same way and does nothing without one.
  pipeline->toggle_pause();
  pipeline->resume();
  EXPECT_FALSE(pipeline->paused());
  EXPECT_EQ(last_told(), std::pair(Json({{"status", "ao vivo"}}), running(true)));
  const auto told = sink.events().size();
  pipeline->resume();
  EXPECT_EQ(sink.events().size(), told);
  pipeline->stop();
}

// Out of threads, a start fails and says so on the overlay instead of ending the program, and
// the next start works.
TEST_F(PipelineControlTest, AWorkerThreadThatCannotBeMadeFailsTheStart) {
  // The start still looks at the model file, possibly as another user (see ScopedNoThreads).
  for (const auto& dir : {data.root(), data.root() / "Tavro", data.data()}) {
    std::filesystem::permissions(dir, std::filesystem::perms::others_exec, std::filesystem::perm_options::add);
  }
  {
    ScopedNoThreads no_threads;
    if (!no_threads.available()) GTEST_SKIP() << "cannot limit threads here";
    auto refused = pipeline->start(false);
    no_threads.restore();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "sem recursos para iniciar a tradução — tente de novo");
  }
  EXPECT_FALSE(pipeline->running());
  ASSERT_EQ(sink.events().size(), 1u);
  EXPECT_EQ(sink.events()[0].payload, Json({{"status", "sem recursos para iniciar a tradução — tente de novo"}}));
  ASSERT_TRUE(pipeline->start(false).ok());
  EXPECT_TRUE(pipeline->running());
  pipeline->stop();
}

TEST(ConfigSummary, DescribesModelAndTranslator) {
  struct Case {
    std::optional<std::string> from;
    const char* model;
    const char* provider;
    const char* mt_model;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "ggml-base.bin", "tavro-cloud", "tavro-cloud", "AUTO → PT · Whisper Base · Tavro Cloud"},
      {"en", "ggml-tiny.bin", "gemini", "gemini-2.5-flash", "EN → PT · Whisper Tiny · Cloud · gemini-2.5-flash"},
      {"en", "ggml-large-v3-turbo.bin", "ollama", "translategemma:4b",
       "EN → PT · Whisper Large-v3 Turbo · Ollama · TranslateGemma 4b"},
      {"en", "ggml-small.bin", "ollama", "library/gemma2:9b-instruct-q4_K_M",
       "EN → PT · Whisper Small · Ollama · Gemma 2 9b"},
      {"en", "x.bin", "ollama", "towerinstruct", "EN → PT · x.bin · Ollama · TowerInstruct"},
      {"ja", "ggml-base.bin", "local", "translategemma-4b-it.Q4_K_M.gguf",
       "JA → PT · Whisper Base · Local · TranslateGemma 4B · Q4_K_M"},
      {"ja", "ggml-base.bin", "local", "plain.gguf", "JA → PT · Whisper Base · Local · TranslateGemma 4B"},
      {"de", "ggml-base.bin", "other", "m1", "DE → PT · Whisper Base · other · m1"},
  };
  for (const auto& c : cases) {
    PipelineConfig cfg;
    cfg.whisper_lang = c.from;
    cfg.whisper_model_id = c.model;
    cfg.mt_provider = c.provider;
    cfg.mt_model = c.mt_model;
    cfg.lang_to = "pt";
    EXPECT_EQ(config_summary(cfg), c.expected);
  }
}

TEST_F(PipelineControlTest, GetStatusWritesAllThreeKeys) {
  auto j = to_json(pipeline->status());
  EXPECT_EQ(j.dump(), R"({"running":false,"paused":false,"active_model":"ggml-base.bin","config_summary":"AUTO → PT · Whisper Base · Tavro Cloud"})");
}

// Sessions with a real database: opened on start when history is on, closed on stop, none
// when history is off.
TEST(PipelineSessions, OpenedOnStartAndClosedOnStop) {
  ScopedDataDir data;
  data.put("ggml-base.bin", testing::whisper_model_bytes());
  auto opened = store::open_store(data.data() / "tavro.db");
  ASSERT_TRUE(opened) << opened.error();
  auto db = *opened;
  RecordingSink sink;
  WindowOps windows;
  PipelineConfig cfg;
  cfg.whisper_model_id = "ggml-base.bin";
  cfg.mt_provider = "tavro-cloud";
  cfg.lang_to = "pt";
  cfg.whisper_lang = "en";
  AppState state(cfg, db, sink, windows);
  FakeWorker worker;
  PipelineWithWorker pipeline(state, default_pipeline_parts(), [&worker](PipelineJob& job) { return worker(job); });

  ASSERT_TRUE(pipeline.start(false).ok());
  auto jobs = worker.wait_jobs(1);
  ASSERT_EQ(jobs.size(), 1u);
  ASSERT_TRUE(jobs[0].store);
  const auto id = jobs[0].session_id;
  {
    std::lock_guard lock(state.session_mutex);
    EXPECT_EQ(state.current_session, id);
  }
  store::NewCapture cap{id, "audio", "hello", "olá", "en", "pt", "tavro-cloud", now_epoch_ms()};
  ASSERT_TRUE(store::save_caption(*db, cap));
  pipeline.stop();
  {
    std::lock_guard lock(state.session_mutex);
    EXPECT_FALSE(state.current_session);
  }
  auto sessions = store::list_sessions(*db, 10, 0);
  ASSERT_TRUE(sessions);
  ASSERT_EQ(sessions->size(), 1u);
  EXPECT_EQ((*sessions)[0].id, id);
  EXPECT_TRUE((*sessions)[0].ended_at.has_value());
  EXPECT_EQ((*sessions)[0].from_lang, "en");

  ASSERT_TRUE(write_pref(".history-enabled", "0"));
  ASSERT_TRUE(pipeline.start(false).ok());
  jobs = worker.wait_jobs(2);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_FALSE(jobs[1].store);
  pipeline.stop();

}

}  // namespace
}  // namespace tavro::app
