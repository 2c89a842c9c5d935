#pragma once
// The running program: the setup hook, the tray and shortcut handlers, the second launch and
// the window toggles, over one Shell and one AppState.
#include <memory>
#include <string>
#include <vector>

#include "tavro/app/app_state.hpp"
#include "tavro/shell/shell.hpp"
#include "tavro/shell/shell_hooks.hpp"
#include "tray.hpp"

namespace tavro::shell {

class App {
 public:
  App(app::AppState& state, Shell& shell, ShellHooks hooks);

  // Main thread, once, after the declared windows exist.
  void setup(const std::vector<std::string>& launch_args);

  void on_tray_menu_event(const std::string& id);
  void on_shortcut(int action);  // a ShortcutAction
  void on_second_instance(const std::vector<std::string>& args);
  void toggle_overlay();
  void show_settings_window();
  // Main thread; a missing tray does nothing.
  void rebuild_tray_menu();
  // Main thread: shows and focuses the tutor window, creating it when missing.
  Status<> open_tutor_window();

  [[noreturn]] static void quit();

  app::AppState& state() { return state_; }
  Shell& shell() { return shell_; }

 private:
  void register_shortcuts();

  app::AppState& state_;
  Shell& shell_;
  ShellHooks hooks_;
  Tray tray_;
};

}  // namespace tavro::shell
