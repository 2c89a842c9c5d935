#pragma once
// Starting, stopping and pausing the caption pipeline, and what the pages are told about it.
//
// Every start and every stop runs under AppState::pipeline_lock, so they never interleave.
// Nothing here calls into the window system or waits for the main thread: showing the
// overlay goes through PipelineServices, whose shell implementation only posts the work.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "tavro/app/app_state.hpp"
#include "tavro/app/payloads.hpp"
#include "tavro/app/pipeline_config.hpp"
#include "tavro/core/event_sink.hpp"
#include "tavro/core/json.hpp"
#include "tavro/core/result.hpp"

namespace tavro::app {

// Everything one worker run is given; the worker owns it.
struct PipelineJob {
  EventSink* events = nullptr;  // the pages, through the shell
  PipelineConfig config;
  std::filesystem::path model_path;  // the Whisper file inside the data folder
  std::shared_ptr<std::atomic<bool>> stop;
  std::shared_ptr<store::HistoryStore> store;  // only when a session row was opened
  std::int64_t session_id = 0;
  bool automatic = false;
};

// How a worker run ended: asked to stop, or by itself (the status it emitted says why).
enum class WorkerEnd { Stopped, EndedEarly, CaptureLost };

// The outside pieces pipeline control relies on. Tests replace them; the program takes
// default_pipeline_services() and fills in the overlay operations from the shell.
struct PipelineServices {
  // Answered without touching the window system (any thread may ask).
  std::function<bool()> overlay_exists = [] { return true; };
  // Shows or hides the overlay; must not block on the main thread.
  std::function<void(bool visible)> show_overlay = [](bool) {};
  // Usage events (dropped by the reporter when metering is off).
  std::function<void(std::string_view name, Json props)> report_event = [](std::string_view, Json) {};
  std::function<bool()> has_gemini_key = [] { return false; };
  std::function<Result<std::int64_t>(store::HistoryStore&, const std::string& from, const std::string& to,
                                     std::int64_t now_ms)>
      open_session;
  std::function<Status<>(store::HistoryStore&, std::int64_t id, std::int64_t now_ms)> close_session;
  // The body of the worker thread.
  std::function<WorkerEnd(PipelineJob&)> worker;
};

// The real libraries where they are linked in (store, usage events, Gemini key, worker).
PipelineServices default_pipeline_services();

// Installs the control into the state: AppState::start_pipeline_locked and
// shutdown_pipeline_locked, which the functions below and other areas call.
void install_pipeline_control(AppState& state, PipelineServices services);

// Takes pipeline_lock. `automatic` marks the start-up thread's start, which sends no usage
// event when a check fails.
Status<> start_pipeline(AppState& state, bool automatic);
// Takes pipeline_lock and stops whatever runs (the command, and the tray's stop item).
void stop_pipeline(AppState& state);
// The pages' "listeners bound" call: emits pipeline:status with the current state.
void ui_ready(AppState& state);
PipelineStatus get_status(AppState& state);
// Running means a worker exists and has not ended by itself.
bool pipeline_active(AppState& state);

// The pause shortcut: flips PAUSED and tells the overlay.
void toggle_pause(EventSink& events);
void emit_overlay_status(EventSink& events, const std::string& status);

// The one-line description of a configuration, as get_status answers it.
std::string config_summary(const PipelineConfig& cfg);
std::string whisper_model_display_name(const std::string& id);
std::string translator_description(const std::string& provider, const std::string& model);

}  // namespace tavro::app
