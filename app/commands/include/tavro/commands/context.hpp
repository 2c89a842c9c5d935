#pragma once
// What a command body can reach: the application state (with its event sink), the shell's
// window operations, the runners, and the label of the calling window.
#include <string>

#include "tavro/app/app_state.hpp"
#include "tavro/commands/task_runner.hpp"
#include "tavro/core/event_sink.hpp"
#include "tavro/core/result.hpp"

namespace tavro::commands {

// Window, tray and shortcut operations the commands ask of the shell. The defaults do
// nothing, as a run without windows needs. Bodies may call these from any thread (the
// asynchronous runtime, the serial command thread): an implementation posts the work to
// its main loop and must not wait for it.
class WindowOps {
 public:
  virtual ~WindowOps() = default;
  // Shows, un-minimises and focuses the settings window; false when there is none.
  virtual bool show_settings_window() { return false; }
  // Rebuilds the tray menu in the current `ui-lang` with the pending update, when the tray
  // icon exists.
  virtual void rebuild_tray_menu() {}
  // Shows and focuses the tutor window, creating it when missing.
  virtual Status<> open_tutor_window() { return fail("janela do professor indisponível"); }
};

struct CommandContext {
  CommandContext(app::AppState& s, WindowOps& w) : state(s), windows(w) {}

  app::AppState& state;
  WindowOps& windows;
  TaskRunner tasks;
  SerialRunner serial;

  EventSink& events() { return state.events; }
};

// One invoke as a body sees it.
struct Call {
  CommandContext& ctx;
  std::string command;
  std::string window;  // label of the calling window

  app::AppState& state() { return ctx.state; }
  EventSink& events() { return ctx.state.events; }
  WindowOps& windows() { return ctx.windows; }
};

}  // namespace tavro::commands
