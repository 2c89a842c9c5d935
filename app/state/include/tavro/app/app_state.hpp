#pragma once
// The one application state, reachable from every command. Lock order: pipeline_lock first,
// then config before pipeline. The pipeline worker never locks anything here.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "tavro/app/pipeline_config.hpp"
#include "tavro/core/event_sink.hpp"
#include "tavro/core/result.hpp"

namespace tavro::store {
class HistoryStore;
}

namespace tavro::app {

struct PipelineHandle {
  std::shared_ptr<std::atomic<bool>> stop;
  std::thread worker;
};

// What the engine needs of the windows. Every operation is best effort: a missing window
// makes it do nothing. The GTK shell implements it; headless runs use the defaults.
class ShellOps {
 public:
  virtual ~ShellOps() = default;
  virtual void set_click_through(bool /*on*/) {}
  virtual void apply_content_protection(bool /*on*/) {}
};

// Wall-clock milliseconds since the epoch, the time stamp the history keeps.
std::int64_t now_epoch_ms();

// The history database in the data folder, or null (after a diagnostic line) when it does
// not open: the program then runs without history. Only the single instance repairs the
// sessions an earlier run left open; any other copy would close a live copy's session.
std::shared_ptr<store::HistoryStore> open_history(bool single_instance = true);

// Process-wide pause flag, set by the pause shortcut and read by the pipeline per chunk.
extern std::atomic<bool> PAUSED;

struct AppState {
  AppState(PipelineConfig cfg, std::shared_ptr<store::HistoryStore> store, EventSink& sink,
           ShellOps& shell_ops)
      : config(std::move(cfg)), history(std::move(store)), events(sink), shell(shell_ops) {}

  std::mutex config_mutex;
  PipelineConfig config;

  std::mutex pipeline_mutex;
  std::optional<PipelineHandle> pipeline;

  const std::shared_ptr<store::HistoryStore> history;  // absent when the database did not open

  std::mutex session_mutex;
  std::optional<std::int64_t> current_session;

  std::mutex pipeline_lock;  // held for a whole start or stop

  EventSink& events;
  ShellOps& shell;

  // Pipeline control, installed when the pipeline is wired in; without it nothing runs.
  // Both expect the caller to hold pipeline_lock.
  std::function<void()> shutdown_pipeline_locked;
  std::function<Status<>(bool automatic)> start_pipeline_locked;

  PipelineConfig config_copy() {
    std::lock_guard lock(config_mutex);
    return config;
  }
  bool pipeline_running() {
    std::lock_guard lock(pipeline_mutex);
    return pipeline.has_value();
  }
};

}  // namespace tavro::app
