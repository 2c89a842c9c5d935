#pragma once
// The program over real windows with the worker's engines as stand-ins, for the real-window
// tests: a capture device playing a level per chunk, a recogniser that always hears the same
// words and a translator that can be made slow. Everything else is the program's own: state,
// pipeline control, the command table and both windows.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "gtk/app.hpp"
#include "tavro/app/app_state.hpp"
#include "tavro/app/pipeline.hpp"
#include "tavro/app/pipeline_worker.hpp"
#include "tavro/cloud/endpoints.hpp"
#include "tavro/commands/context.hpp"
#include "tavro/commands/dispatcher.hpp"
#include "tavro/core/diag.hpp"
#include "tavro/shell/shell.hpp"
#include "tavro/testing/temp_dir.hpp"

namespace tavro::shell {

// A source playing 20 ms chunks whose level comes from the chunk's number, for ever.
class LevelDevice final : public audio::CaptureDevice {
 public:
  LevelDevice(std::function<float(int)> level, std::chrono::milliseconds pace) : level_(std::move(level)), pace_(pace) {}
  Result<audio::DeviceFormat> open(audio::AudioSource, const std::atomic<bool>&) override {
    return audio::DeviceFormat{"stand-in", 16000, 1};
  }
  Status<> read(std::vector<std::uint8_t>& bytes, std::chrono::milliseconds) override {
    std::this_thread::sleep_for(pace_);
    const float v = level_(chunks_++);
    std::uint8_t b[4];
    std::memcpy(b, &v, 4);
    for (int i = 0; i < 320; ++i) bytes.insert(bytes.end(), b, b + 4);
    return {};
  }
  void close() override {}

 private:
  std::function<float(int)> level_;
  std::chrono::milliseconds pace_;
  int chunks_ = 0;
};

inline std::unique_ptr<audio::CaptureDevice> silence() {
  return std::make_unique<LevelDevice>([](int) { return 0.0f; }, std::chrono::milliseconds(20));
}
// 0.6 s of speech after 0.2 s, then silence.
inline std::unique_ptr<audio::CaptureDevice> one_utterance() {
  return std::make_unique<LevelDevice>([](int i) { return i >= 10 && i < 40 ? 0.5f : 0.0f; },
                                       std::chrono::milliseconds(5));
}

struct FixedRecogniser final : app::Recogniser {
  Result<asr::Transcription, AsrError> transcribe(std::span<const std::int16_t>, std::uint32_t) override {
    return asr::Transcription{"good morning", std::string("en")};
  }
};

// The translator stand-in: slow when told to be, like a provider near its timeout, or held
// while `held` is set, so a test decides when the translation ends however slow the machine.
struct StandInTranslator final : mt::Translator {
  std::shared_ptr<std::atomic<bool>> translating;
  std::shared_ptr<std::atomic<bool>> held;
  std::chrono::milliseconds delay{0};
  Result<std::string, MtError> translate(const mt::TranslateRequest& req) override {
    translating->store(true);
    std::this_thread::sleep_for(delay);
    const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (held && held->load() && std::chrono::steady_clock::now() < guard)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    translating->store(false);
    return "bom dia (" + req.text + ")";
  }
  std::string name() const override { return "ollama"; }
};

// The program's pipeline parts with the stand-ins above; `translating` is set while the
// translator holds an utterance.
inline app::PipelineParts stand_in_parts(std::function<std::unique_ptr<audio::CaptureDevice>()> device,
                                         std::shared_ptr<std::atomic<bool>> translating,
                                         std::chrono::milliseconds translate_delay = std::chrono::milliseconds(0),
                                         std::shared_ptr<std::atomic<bool>> held = nullptr) {
  auto p = app::default_pipeline_parts();
  p.make_translator = [translating, translate_delay, held](const app::PipelineConfig&)
      -> Result<std::unique_ptr<mt::Translator>, app::TranslatorBuildError> {
    auto t = std::make_unique<StandInTranslator>();
    t->translating = translating;
    t->held = held;
    t->delay = translate_delay;
    return std::unique_ptr<mt::Translator>(std::move(t));
  };
  p.make_recogniser = [](const std::filesystem::path&, const std::optional<std::string>&)
      -> Result<std::unique_ptr<app::Recogniser>, AsrError> { return std::unique_ptr<app::Recogniser>(new FixedRecogniser); };
  p.capture_devices = std::move(device);
  p.report_event = [](std::string_view, Json) {};
  return p;
}

class StandInProgramTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    gtk_init(nullptr, nullptr);
    mark_main_thread();
  }

  StandInProgramTest() {
    set_diag_sink([this](std::string_view l) { lines.emplace_back(l); });
    // A first use's model download goes to a loopback port nobody listens on, never outside.
    auto hub = cloud::endpoints();
    hub.whisper_base = "http://127.0.0.1:9";
    cloud::set_endpoints(std::move(hub));
  }
  // The pipeline's end posts its last events to the main loop for this shell; they run here,
  // before the shell goes, and not in the next test's loop against a shell that is gone.
  ~StandInProgramTest() override {
    ctx.reset();
    pipeline.reset();
    state.reset();
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    set_diag_sink({});
  }

  static app::PipelineConfig config() {
    app::PipelineConfig cfg;
    cfg.source = "system";
    cfg.whisper_model_id = "ggml-tiny.bin";
    cfg.whisper_lang = "en";
    cfg.lang_to = "pt";
    cfg.mt_provider = "ollama";
    cfg.mt_model = "translategemma:4b";
    cfg.end_sil_ms = 100;
    return cfg;
  }

  app::PipelineParts parts(std::function<std::unique_ptr<audio::CaptureDevice>()> device,
                           std::chrono::milliseconds translate_delay = std::chrono::milliseconds(0)) {
    return stand_in_parts(std::move(device), translating, translate_delay, translation_held);
  }

  // The program's wiring over this test's shell: state, pipeline, commands, the two windows,
  // and with `setup_app` the App's start (tray, shortcuts, the automatic start).
  void launch(app::PipelineParts p, bool setup_app) {
    state = std::make_unique<app::AppState>(config(), nullptr, shell, app);
    pipeline = std::make_unique<app::Pipeline>(*state, std::move(p));
    ctx = std::make_unique<commands::CommandContext>(*state, *pipeline);
    shell.set_dispatcher([this](std::string cmd, Json a, std::string label, CommandReply reply) {
      if (!ctx) return reply(fail(std::string("encerrando")));  // a page's call while the test ends
      commands::dispatch_command(*ctx, cmd, commands::InvokeBody(std::move(a)), label, std::move(reply));
    });
    ASSERT_TRUE(shell.create_window(overlay_window_spec()));
    ASSERT_TRUE(shell.create_window(settings_window_spec()));
    if (setup_app) app.setup(*state, *pipeline, {});
  }

  bool logged(const std::string& prefix) {
    for (const auto& l : lines) {
      if (l.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }

  tavro::testing::ScopedDataDir data;
  std::vector<std::string> lines;
  std::shared_ptr<std::atomic<bool>> translating = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> translation_held = std::make_shared<std::atomic<bool>>(false);
  Shell shell;
  App app{shell};
  std::unique_ptr<app::AppState> state;
  std::unique_ptr<app::Pipeline> pipeline;
  std::unique_ptr<commands::CommandContext> ctx;
};

}  // namespace tavro::shell
