#pragma once
// The window operations the command bodies ask of the shell. Bodies run on any thread, so
// each operation is posted to the main loop and never waited for.
#include "app.hpp"
#include "tavro/commands/context.hpp"

namespace tavro::shell {

class ShellWindowOps final : public commands::WindowOps {
 public:
  explicit ShellWindowOps(App& app) : app_(app) {}
  bool show_settings_window() override;
  void rebuild_tray_menu() override;
  Status<> open_tutor_window() override;

 private:
  App& app_;
};

}  // namespace tavro::shell
