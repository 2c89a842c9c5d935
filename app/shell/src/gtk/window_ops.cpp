#include "window_ops.hpp"

#include "tavro/core/diag.hpp"

namespace tavro::shell {

bool ShellWindowOps::show_settings_window() {
  if (!app_.shell().has_window("settings")) return false;
  post_to_main([this] { app_.show_settings_window(); });
  return true;
}

void ShellWindowOps::rebuild_tray_menu() {
  post_to_main([this] { app_.rebuild_tray_menu(); });
}

// Synchronous commands run on the main thread, which answers at once; from anywhere else the
// window is opened without waiting for the answer.
Status<> ShellWindowOps::open_tutor_window() {
  if (on_main_thread()) return app_.open_tutor_window();
  post_to_main([this] {
    if (auto r = app_.open_tutor_window(); !r) diag("tray", "open-tutor: " + r.error());
  });
  return {};
}

}  // namespace tavro::shell
