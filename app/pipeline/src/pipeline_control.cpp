#include "tavro/app/pipeline_control.hpp"

#include <cstdlib>
#include <exception>
#include <future>
#include <system_error>
#include <thread>
#include <utility>

#include "tavro/app/pipeline_texts.hpp"
#include "tavro/app/preferences.hpp"
#include "tavro/core/data_dir.hpp"
#include "tavro/core/diag.hpp"
#include "usage.hpp"

namespace tavro::app {
namespace {

// A model id names a file inside the data folder; an id that could point elsewhere has no
// file and counts as one that is not there.
bool present(const std::optional<std::filesystem::path>& file) {
  std::error_code ec;
  return file && std::filesystem::is_regular_file(*file, ec);
}

// The worker thread's body around the worker itself: catches everything, and when the run
// ended without being asked to, tells the pages it no longer runs.
void worker_thread(std::function<WorkerEnd(PipelineJob&)> worker, PipelineJob job,
                   std::shared_future<void> announced) {
  auto stop = job.stop;
  EventSink* events = job.events;
  // The pages must hear "running" before anything this run says, however fast it fails.
  announced.wait();
  try {
    if (worker) (void)worker(job);
  } catch (const std::exception& e) {
    diag("pipeline", std::string("falha inesperada: ") + e.what());
    emit_overlay_status(*events, std::string(texts::kWorkerFailed));
  } catch (...) {
    diag("pipeline", "falha inesperada");
    emit_overlay_status(*events, std::string(texts::kWorkerFailed));
  }
  // Setting the flag ourselves marks the run as over for get_status and ui_ready; when a
  // stop had already set it, the stop reports the end itself.
  if (!stop->exchange(true)) {
    try {
      events->emit("pipeline:status", running_payload(false));
    } catch (...) {
    }
  }
}

void shutdown_locked(AppState& state, const PipelineServices& svc) {
  PipelineHandle handle;
  {
    std::lock_guard lock(state.pipeline_mutex);
    if (!state.pipeline) return;
    handle = std::move(*state.pipeline);
    state.pipeline.reset();
    handle.stop->store(true);
  }
  // A stopping worker still flushes its last utterance through Whisper and the translator;
  // the main thread's status reads take pipeline_mutex, so the wait happens outside it.
  // pipeline_lock, held by the caller, keeps any start out until the join is over.
  if (handle.worker.joinable()) handle.worker.join();
  {
    std::lock_guard lock(state.session_mutex);
    auto id = std::exchange(state.current_session, std::nullopt);
    if (id && state.history && svc.close_session) (void)svc.close_session(*state.history, *id, now_epoch_ms());
  }
  state.events.emit("pipeline:status", running_payload(false));
  svc.show_overlay(false);
}

Status<> start_locked(AppState& state, const PipelineServices& svc, bool automatic) {
  shutdown_locked(state, svc);
  PipelineConfig cfg = state.config_copy();

  if (!svc.overlay_exists()) return fail(std::string(texts::kOverlayMissing));

  const auto whisper_file = data_file(cfg.whisper_model_id);
  if (!present(whisper_file)) {
    if (!automatic) svc.report_event("sessao_falhou", usage_props("motivo", "sem_modelo_de_audio"));
    return fail(std::string(texts::kModelMissingBefore) + cfg.whisper_model_id +
                std::string(texts::kModelMissingAfter));
  }
  if (cfg.mt_provider == "gemini" && !cfg.no_translate && !svc.has_gemini_key()) {
    if (!automatic) svc.report_event("sessao_falhou", usage_props("motivo", "sem_chave_gemini"));
    return fail(std::string(texts::kGeminiKeyMissing));
  }
  if (cfg.mt_provider == "local" && !cfg.no_translate && !present(data_file(cfg.mt_model))) {
    return fail(std::string(texts::kLocalModelMissing));
  }

  PipelineJob job;
  job.events = &state.events;
  job.model_path = *whisper_file;
  job.automatic = automatic;

  if (history_get_enabled() && state.history && svc.open_session) {
    auto opened = svc.open_session(*state.history, cfg.whisper_lang.value_or("auto"), cfg.lang_to, now_epoch_ms());
    if (opened) {
      std::lock_guard lock(state.session_mutex);
      state.current_session = *opened;
      job.store = state.history;
      job.session_id = *opened;
    } else {
      diag("store", "open_session: " + opened.error());
    }
  }
  job.config = std::move(cfg);

  auto stop = std::make_shared<std::atomic<bool>>(false);
  job.stop = stop;
  std::promise<void> announce;
  std::thread worker;
  try {
    worker = std::thread(worker_thread, svc.worker, std::move(job), announce.get_future().share());
  } catch (const std::system_error&) {
    diag_line("failed to spawn thread");
    std::abort();
  }
  {
    std::lock_guard lock(state.pipeline_mutex);
    state.pipeline = PipelineHandle{stop, std::move(worker)};
  }
  state.events.emit("pipeline:status", running_payload(true));
  svc.show_overlay(true);
  announce.set_value();
  return {};
}

}  // namespace

void install_pipeline_control(AppState& state, PipelineServices services) {
  auto svc = std::make_shared<const PipelineServices>(std::move(services));
  state.shutdown_pipeline_locked = [&state, svc] { shutdown_locked(state, *svc); };
  state.start_pipeline_locked = [&state, svc](bool automatic) { return start_locked(state, *svc, automatic); };
}

Status<> start_pipeline(AppState& state, bool automatic) {
  std::lock_guard lock(state.pipeline_lock);
  if (!state.start_pipeline_locked) return fail("pipeline indisponível");
  return state.start_pipeline_locked(automatic);
}

void stop_pipeline(AppState& state) {
  std::lock_guard lock(state.pipeline_lock);
  if (state.shutdown_pipeline_locked) state.shutdown_pipeline_locked();
}

bool pipeline_active(AppState& state) {
  std::lock_guard lock(state.pipeline_mutex);
  return state.pipeline && !state.pipeline->stop->load();
}

void ui_ready(AppState& state) { state.events.emit("pipeline:status", running_payload(pipeline_active(state))); }

PipelineStatus get_status(AppState& state) {
  std::lock_guard lock(state.config_mutex);
  PipelineStatus status;
  {
    std::lock_guard plock(state.pipeline_mutex);
    status.running = state.pipeline && !state.pipeline->stop->load();
  }
  status.active_model = state.config.whisper_model_id;
  status.config_summary = config_summary(state.config);
  return status;
}

void emit_overlay_status(EventSink& events, const std::string& status) {
  events.emit("overlay:status", overlay_status_payload(status));
}

void toggle_pause(EventSink& events) {
  bool was = PAUSED.load();
  while (!PAUSED.compare_exchange_weak(was, !was)) {
  }
  emit_overlay_status(events, std::string(was ? texts::kLive : texts::kPaused));
  diag("shortcut", std::string("captura ") + (was ? "retomada" : "PAUSADA"));
}

}  // namespace tavro::app
