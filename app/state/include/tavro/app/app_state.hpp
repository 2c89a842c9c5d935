#pragma once
// The one application state, reachable from every command and from the pipeline: the
// configuration the next run takes, the history store, the session captions go to, where
// events go and the window operations. The running pipeline itself is app::Pipeline's.
// Its mutexes are never held together.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "tavro/app/pipeline_config.hpp"
#include "tavro/app/window_ops.hpp"
#include "tavro/core/event_sink.hpp"

namespace tavro::store {
class HistoryStore;
}

namespace tavro::app {

// Wall-clock milliseconds since the epoch, the time stamp the history keeps.
std::int64_t now_epoch_ms();

// The history store of a run, or why it has none.
struct OpenedHistory {
  OpenedHistory(std::shared_ptr<store::HistoryStore> opened = nullptr) : store(std::move(opened)) {}
  OpenedHistory(std::nullptr_t) {}
  std::shared_ptr<store::HistoryStore> store;
  // Why the file did not open, naming it: what every history command answers for the run.
  std::string error;
};

// The history database in the data folder, or (after a diagnostic line) the reason it did not
// open: the program then runs without history and the file stays as it is. Only the single
// instance repairs the sessions an earlier run left open; any other copy would close a live
// copy's session. `upgrading` is told, on the opening thread, when a file of an earlier version
// is upgraded.
OpenedHistory open_history(bool single_instance = true, const std::function<void()>& upgrading = {});

struct AppState {
  AppState(PipelineConfig cfg, OpenedHistory opened, EventSink& sink, WindowOps& window_ops)
      : config(std::move(cfg)),
        history(std::move(opened.store)),
        history_error(std::move(opened.error)),
        events(sink),
        windows(window_ops) {}

  std::mutex config_mutex;
  PipelineConfig config;

  const std::shared_ptr<store::HistoryStore> history;  // absent when the database did not open
  // Why it did not open, naming the file; empty while it is open (or none was asked for).
  const std::string history_error;

  // The history session of the running pipeline, when one was opened.
  std::mutex session_mutex;
  std::optional<std::int64_t> current_session;

  EventSink& events;
  WindowOps& windows;

  PipelineConfig config_copy() {
    std::lock_guard lock(config_mutex);
    return config;
  }
};

}  // namespace tavro::app
