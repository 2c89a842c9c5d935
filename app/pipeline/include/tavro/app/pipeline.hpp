#pragma once
// The caption pipeline's one owner: it starts, stops, restarts and pauses the worker, and
// answers what the pages are told about it.
//
// Every start, stop and restart holds control_mutex_ for its whole length, so they never
// interleave. Nothing here calls into the window system or waits for the main thread:
// showing the overlay goes through AppState::windows, whose shell implementation only posts
// the work.
#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "tavro/app/app_state.hpp"
#include "tavro/app/payloads.hpp"
#include "tavro/app/pipeline_parts.hpp"
#include "tavro/core/json.hpp"
#include "tavro/core/result.hpp"

namespace tavro::app {

class Pipeline {
 public:
  Pipeline(AppState& state, PipelineParts parts);
  // Stops a run still going. A subclass that overrides run_worker stops it in its own
  // destructor, while its override still exists.
  virtual ~Pipeline();
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  // Stops the run before, checks the configuration and starts a worker on it. `automatic`
  // marks the start-up thread's start, which sends no usage event when a check fails.
  Status<> start(bool automatic);
  // Stops whatever runs and waits for its worker (the command, and the tray's stop item).
  void stop();
  // Reloads the configuration from the environment and the preference files. A run in
  // progress is stopped first, given a moment to let go of the sound device, and started
  // again on the new configuration after `pipeline:restarting` {restarting_payload}.
  // Errors are the new start's.
  Status<> reload_config_and_restart(const Json& restarting_payload);

  // Running means a worker exists and has not ended by itself.
  bool running();
  PipelineStatus status();
  // The pages' "listeners bound" call: emits pipeline:status with the current state.
  void announce_status();

  // A Whisper download started, failed or finished, or a model was made active. While nothing
  // runs and the overlay still says the model is missing, it hears the news: the download
  // under way, why it failed, or, once a model is there, what the next start would say (that
  // it is ready to start when nothing stands in its way). Takes the control lock: never on the
  // main thread.
  void model_download_changed();

  // The pause shortcut: flips the pause flag and tells the overlay and the pages
  // (`pipeline:status` with `paused`). A pause outlives runs.
  void toggle_pause();
  // Ends a pause, if any (the settings page's resume), told as the shortcut tells it.
  void resume();
  bool paused() const { return paused_->load(); }

 protected:
  // The body of the worker thread: run_pipeline over the parts. Tests put a stand-in here.
  virtual WorkerEnd run_worker(PipelineJob& job);

 private:
  struct Worker {
    std::shared_ptr<std::atomic<bool>> stop;
    std::thread thread;
  };

  void worker_thread(PipelineJob job, std::shared_future<void> announced);
  void stop_locked();
  void announce_pause(bool now_paused);
  void close_current_session();
  Status<> start_locked(bool automatic);
  // model_missing tells whether the refusal, if any, is the missing Whisper model.
  Status<> check_startable(const PipelineConfig& cfg, bool automatic, bool& model_missing);
  void open_session(PipelineJob& job, const PipelineConfig& cfg);

  AppState& state_;
  const PipelineParts parts_;
  const std::shared_ptr<std::atomic<bool>> paused_ = std::make_shared<std::atomic<bool>>(false);

  std::mutex control_mutex_;  // held for a whole start, stop or restart
  std::mutex worker_mutex_;   // guards worker_ only: the main thread's status reads take it
  std::optional<Worker> worker_;
  // The overlay's last word from a start was that the Whisper model is missing (control_mutex_).
  bool told_model_missing_ = false;
};

}  // namespace tavro::app
