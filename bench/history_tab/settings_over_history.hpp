#pragma once
// The program as the History tab benchmarks drive it: the command table over the history in the
// data folder, the overlay and the settings window, with the settings page past its start-up
// refresh. Made on the main thread after gtk_init.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <optional>
#include <string>

#include "gtk/app.hpp"
#include "tavro/app/app_state.hpp"
#include "tavro/app/pipeline.hpp"
#include "tavro/app/pipeline_config.hpp"
#include "tavro/commands/context.hpp"
#include "tavro/commands/dispatcher.hpp"
#include "tavro/shell/shell.hpp"
#include "window_driving.hpp"

namespace tavro::bench {

struct SettingsOverHistory {
  shell::Shell shell;
  shell::App app{shell};
  app::AppState state{app::load_pipeline_config(), app::open_history(), shell, app};
  app::Pipeline pipeline{state, app::default_pipeline_parts()};
  commands::CommandContext context{state, pipeline};
  WebKitWebView* view = nullptr;
  std::string failed;  // why it is not ready; empty once it is

  SettingsOverHistory() {
    if (!state.history) {
      failed = "the history did not open";
      return;
    }
    shell.set_dispatcher([this](std::string cmd, Json args, std::string label, shell::CommandReply reply) {
      commands::dispatch_command(context, cmd, commands::InvokeBody(std::move(args)), label, std::move(reply));
    });
    for (const auto& spec : {shell::overlay_window_spec(), shell::settings_window_spec()}) {
      if (auto made = shell.create_window(spec); !made.ok()) {
        failed = "window: " + made.error();
        return;
      }
    }
    view = shell::ShellAccess::view(shell, "settings");
    const bool loaded = shell::spin_until(
        [&] {
          return shell::eval(view, "String(document.querySelectorAll('#checklist .row').length > 0)") ==
                 std::optional<std::string>("true");
        },
        std::chrono::seconds(30));
    if (!loaded) failed = "the settings page did not load";
  }
};

}  // namespace tavro::bench
