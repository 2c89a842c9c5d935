#include "tavro/core/thread_name.hpp"
#include "tavro/app/pipeline.hpp"

#include <chrono>
#include <cstdlib>
#include <exception>
#include <future>
#include <system_error>
#include <utility>

#include "tavro/app/config_summary.hpp"
#include "tavro/cloud/whisper_catalog.hpp"
#include "tavro/app/pipeline_texts.hpp"
#include "tavro/app/pipeline_worker.hpp"
#include "tavro/app/preferences.hpp"
#include "tavro/cloud/whisper_download_record.hpp"
#include "tavro/core/data_dir.hpp"
#include "tavro/core/diag.hpp"
#include "usage.hpp"

namespace tavro::app {
namespace {

// How long a restart leaves the sound device alone between the stop and the new start.
constexpr auto kRestartPause = std::chrono::milliseconds(150);

// A model id names a file inside the data folder; an id that could point elsewhere has no
// file and counts as one that is not there.
bool present(const std::optional<std::filesystem::path>& file) {
  std::error_code ec;
  return file && std::filesystem::is_regular_file(*file, ec);
}

// Why the configured model cannot run, naming the model the user waits for: the configured
// one, or the one being fetched while none is active (which becomes the configured one when it
// arrives), with its download's state.
std::string missing_model_text(const std::string& configured) {
  const auto awaited = cloud::awaited_whisper_download(configured);
  if (!awaited) return std::string(texts::kModelMissingBefore) + configured + std::string(texts::kModelMissingAfter);
  if (awaited->running)
    return std::string(texts::kModelDownloadingBefore) + awaited->id + std::string(texts::kModelDownloadingAfter);
  return std::string(texts::kModelMissingBefore) + awaited->id + std::string(texts::kModelFailedMiddle) +
         awaited->failure + std::string(texts::kModelFailedAfter);
}

}  // namespace

Pipeline::Pipeline(AppState& state, PipelineParts parts) : state_(state), parts_(std::move(parts)) {}

Pipeline::~Pipeline() { stop(); }

WorkerEnd Pipeline::run_worker(PipelineJob& job) { return run_pipeline(job, parts_); }

// The worker thread's body around the worker itself: catches everything, and when the run
// ended without being asked to, tells the pages it no longer runs.
void Pipeline::worker_thread(PipelineJob job, std::shared_future<void> announced) {
  name_this_thread("pipeline");
  auto stop = job.stop;
  EventSink* events = job.events;
  // The pages must hear "running" before anything this run says, however fast it fails.
  announced.wait();
  try {
    (void)run_worker(job);
  } catch (const std::exception& e) {
    diag("pipeline", std::string("falha inesperada: ") + e.what());
    job.last_status = texts::kWorkerFailed;
    emit_overlay_status(*events, texts::kWorkerFailed);
  } catch (...) {
    diag("pipeline", "falha inesperada");
    job.last_status = texts::kWorkerFailed;
    emit_overlay_status(*events, texts::kWorkerFailed);
  }
  // Setting the flag ourselves marks the run as over for status() and announce_status();
  // when a stop had already set it, the stop reports the end itself. A run that ended by
  // itself says why, so the page that started it can tell the user and not only the overlay.
  if (!stop->exchange(true)) {
    try {
      Json payload = running_payload(false, paused());
      if (!job.last_status.empty()) payload["status"] = job.last_status;
      events->emit("pipeline:status", payload);
    } catch (...) {
    }
  }
}

Status<> Pipeline::start(bool automatic) {
  std::lock_guard control(control_mutex_);
  return start_locked(automatic);
}

void Pipeline::stop() {
  std::lock_guard control(control_mutex_);
  stop_locked();
}

Status<> Pipeline::reload_config_and_restart(const Json& restarting_payload) {
  std::lock_guard control(control_mutex_);
  // A worker that already ended by itself (and told the pages so) is not running: the new
  // language waits for the user's next start, as with no worker at all.
  const bool had_worker = running();
  if (had_worker) {
    stop_locked();
    std::this_thread::sleep_for(kRestartPause);
  }
  {
    auto cfg = load_pipeline_config();
    std::lock_guard lock(state_.config_mutex);
    state_.config = std::move(cfg);
  }
  if (!had_worker) return {};
  state_.events.emit("pipeline:restarting", restarting_payload);
  return start_locked(false);
}

void Pipeline::stop_locked() {
  Worker stopping;
  {
    std::lock_guard lock(worker_mutex_);
    if (!worker_) return;
    stopping = std::move(*worker_);
    worker_.reset();
    stopping.stop->store(true);
  }
  // A stopping worker still flushes its last utterance through Whisper and the translator;
  // the main thread's status reads take worker_mutex_, so the wait happens outside it.
  // control_mutex_, held by the caller, keeps any start out until the join is over.
  if (stopping.thread.joinable()) stopping.thread.join();
  close_current_session();
  state_.events.emit("pipeline:status", running_payload(false, paused()));
  state_.windows.show_overlay(false);
}

void Pipeline::close_current_session() {
  std::lock_guard lock(state_.session_mutex);
  auto id = std::exchange(state_.current_session, std::nullopt);
  if (id && state_.history && parts_.close_session) (void)parts_.close_session(*state_.history, *id, now_epoch_ms());
}

Status<> Pipeline::check_startable(const PipelineConfig& cfg, bool automatic, bool& model_missing) {
  model_missing = false;
  if (!state_.windows.overlay_exists()) return fail(std::string(texts::kOverlayMissing));
  // A model cut short would fail only in whisper.cpp's loader: it counts as not downloaded.
  const auto model = data_file(cfg.whisper_model_id);
  if (!model || !cloud::check_whisper_model_file(*model)) {
    if (!automatic) parts_.report_event("sessao_falhou", usage_props("motivo", "sem_modelo_de_audio"));
    model_missing = true;
    return fail(missing_model_text(cfg.whisper_model_id));
  }
  if (cfg.mt_provider == "gemini" && !cfg.no_translate && !parts_.has_gemini_key()) {
    if (!automatic) parts_.report_event("sessao_falhou", usage_props("motivo", "sem_chave_gemini"));
    return fail(std::string(texts::kGeminiKeyMissing));
  }
  if (cfg.mt_provider == "local" && !cfg.no_translate && !present(data_file(cfg.mt_model))) {
    return fail(std::string(texts::kLocalModelMissing));
  }
  return {};
}

void Pipeline::open_session(PipelineJob& job, const PipelineConfig& cfg) {
  if (!history_get_enabled() || !state_.history || !parts_.open_session) return;
  auto opened = parts_.open_session(*state_.history, cfg.whisper_lang.value_or("auto"), cfg.lang_to, now_epoch_ms());
  if (!opened) {
    diag("store", "open_session: " + opened.error());
    return;
  }
  std::lock_guard lock(state_.session_mutex);
  state_.current_session = *opened;
  job.store = state_.history;
  job.session_id = *opened;
}

Status<> Pipeline::start_locked(bool automatic) {
  stop_locked();
  PipelineConfig cfg = state_.config_copy();
  if (auto ok = check_startable(cfg, automatic, told_model_missing_); !ok) {
    // The overlay shows why nothing runs, instead of waiting for a pipeline that never comes.
    emit_overlay_status(state_.events, ok.error());
    return ok;
  }

  PipelineJob job;
  job.events = &state_.events;
  job.model_path = *data_file(cfg.whisper_model_id);
  job.automatic = automatic;
  job.paused = paused_;
  open_session(job, cfg);
  job.config = std::move(cfg);

  auto stop = std::make_shared<std::atomic<bool>>(false);
  job.stop = stop;
  std::promise<void> announce;
  std::thread thread;
  try {
    thread = std::thread(&Pipeline::worker_thread, this, std::move(job), announce.get_future().share());
  } catch (const std::system_error& e) {
    // Out of threads: this start fails and says so; the program goes on.
    diag("pipeline", std::string("thread do worker não criada: ") + e.what());
    close_current_session();
    emit_overlay_status(state_.events, texts::kNoWorkerThread);
    return fail(std::string(texts::kNoWorkerThread));
  }
  {
    std::lock_guard lock(worker_mutex_);
    worker_ = Worker{stop, std::move(thread)};
  }
  state_.events.emit("pipeline:status", running_payload(true, paused()));
  state_.windows.show_overlay(true);
  announce.set_value();
  return {};
}

void Pipeline::model_download_changed() {
  std::lock_guard control(control_mutex_);
  if (!told_model_missing_ || running()) return;
  const PipelineConfig cfg = state_.config_copy();
  auto ok = check_startable(cfg, /*automatic=*/true, told_model_missing_);
  emit_overlay_status(state_.events, ok ? texts::kReadyToStart : std::string_view(ok.error()));
}

bool Pipeline::running() {
  std::lock_guard lock(worker_mutex_);
  return worker_ && !worker_->stop->load();
}

void Pipeline::announce_status() { state_.events.emit("pipeline:status", running_payload(running(), paused())); }

PipelineStatus Pipeline::status() {
  PipelineStatus status;
  status.running = running();
  status.paused = paused();
  PipelineConfig cfg = state_.config_copy();
  // While the configured model is missing, the one on its way is what the next start will use.
  if (!present(data_file(cfg.whisper_model_id)))
    if (auto awaited = cloud::awaited_whisper_download(cfg.whisper_model_id)) cfg.whisper_model_id = awaited->id;
  status.active_model = cfg.whisper_model_id;
  status.config_summary = config_summary(cfg);
  return status;
}

void Pipeline::toggle_pause() {
  bool was = paused_->load();
  while (!paused_->compare_exchange_weak(was, !was)) {
  }
  announce_pause(!was);
}

void Pipeline::resume() {
  if (paused_->exchange(false)) announce_pause(false);
}

void Pipeline::announce_pause(bool now_paused) {
  // Resuming with nothing running must not claim a live pipeline.
  const bool live = running();
  emit_overlay_status(state_.events, now_paused ? texts::kPaused : live ? texts::kLive : texts::kStopped);
  // The settings page shows the pause as well as the overlay, whichever way it came.
  state_.events.emit("pipeline:status", running_payload(live, now_paused));
  diag("shortcut", std::string("captura ") + (now_paused ? "PAUSADA" : "retomada"));
}

}  // namespace tavro::app
