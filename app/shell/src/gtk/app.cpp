#include "app.hpp"

#include <gtk/gtk.h>
#include <keybinder.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tavro/app/pipeline_control.hpp"
#include "tavro/app/preferences.hpp"
#include "tavro/core/data_dir.hpp"
#include "tavro/core/diag.hpp"
#include "tavro/shell/shortcuts.hpp"
#include "tavro/shell/tray_menu.hpp"

namespace tavro::shell {
namespace {

struct ShortcutBinding {
  App* app;
  ShortcutAction action;
};

void on_key(const char*, void* data) {
  auto* b = static_cast<ShortcutBinding*>(data);
  b->app->on_shortcut(static_cast<int>(b->action));
}

void auto_start_pipeline(app::AppState* state) {
  try {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    auto started = app::start_pipeline(*state, /*automatic=*/true);
    if (started) {
      diag("overlay", "auto-start: pipeline iniciada");
    } else {
      diag("overlay", "auto-start pulou: " + started.error() + " (use Settings)");
    }
  } catch (...) {
    diag("overlay", "auto-start falhou");
  }
}

}  // namespace

App::App(app::AppState& state, Shell& shell, ShellHooks hooks)
    : state_(state), shell_(shell), hooks_(std::move(hooks)), tray_([this](const std::string& id) {
        on_tray_menu_event(id);
      }) {}

void App::setup(const std::vector<std::string>& launch_args) {
  if (hooks_.register_deep_links) hooks_.register_deep_links(launch_args);
  if (!shell_.has_window("overlay")) {
    diag_line("overlay window não encontrada");
    std::abort();
  }
  // X11 has no acrylic backdrop.
  shell_.emit("overlay:vibrancy", Json{{"on", false}});
  shell_.apply_content_protection(app::get_content_protected());
  shell_.set_click_through(app::get_click_through());

  register_shortcuts();

  auto version = hooks_.pending_update_version ? hooks_.pending_update_version() : std::nullopt;
  if (auto made = tray_.create(models_dir(), version); !made) diag("tray", "falha ao criar tray icon: " + made.error());

  // The settings window's close hides it (set when the window was made).
  if (hooks_.start_background_update_check) hooks_.start_background_update_check();
  if (hooks_.auto_download_first_model) hooks_.auto_download_first_model();

  try {
    std::thread(auto_start_pipeline, &state_).detach();
  } catch (...) {
    diag_line("failed to spawn thread");
    std::abort();
  }
}

void App::register_shortcuts() {
  keybinder_init();
  for (const auto& spec : kShortcuts) {
    auto accel = to_accelerator(spec.text);
    if (!accel) {
      diag("shortcut", fill(spec.invalid_line, accel.error()));
      continue;
    }
    auto* binding = new ShortcutBinding{this, spec.action};  // lives as long as the process
    if (keybinder_bind(accel->c_str(), on_key, binding)) {
      diag("shortcut", fill(spec.registered_line, spec.label));
    } else {
      delete binding;
      diag("shortcut", "falha ao registrar " + std::string(spec.text) + ": atalho já em uso");
    }
  }
  // The key grabs take effect once the X server has them, not when the main loop first runs.
  gdk_display_sync(gdk_display_get_default());
}

void App::on_shortcut(int action) {
  switch (static_cast<ShortcutAction>(action)) {
    case ShortcutAction::ToggleOverlay: toggle_overlay(); break;
    case ShortcutAction::Pause: app::toggle_pause(state_.events); break;
    case ShortcutAction::Snip:
      if (!hooks_.open_snip_windows) {
        diag("vision", "start_snip falhou: indisponível nesta build");
      } else if (auto r = hooks_.open_snip_windows(); !r) {
        diag("vision", "start_snip falhou: " + r.error());
      }
      break;
    case ShortcutAction::Repeat:
      if (hooks_.repeat_snip) hooks_.repeat_snip();
      break;
  }
}

void App::quit() {
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(0);
}

void App::on_tray_menu_event(const std::string& id) {
  if (id == "quit") {
    quit();
  } else if (id == "open-tutor") {
    if (!app::tutor_enabled()) {
      diag("tray", "Modo Professor desabilitado nesta build");
    } else if (auto r = open_tutor_window(); !r) {
      diag("tray", "open-tutor: " + r.error());
    }
  } else if (id == "update-open") {
    if (hooks_.update_open) hooks_.update_open();
  } else if (id == "pipeline-stop") {
    // Stopping from the tray takes pipeline_lock like every other stop: it blocks this
    // thread until the worker ends, but the worker never waits for the main loop.
    app::stop_pipeline(state_);
  } else if (id == "open-settings") {
    show_settings_window();
  } else if (id == "toggle-overlay") {
    toggle_overlay();
  } else if (id == "pipeline-start") {
    if (auto r = app::start_pipeline(state_, false); !r) diag("tray", "start: " + r.error());
  }
}

void App::toggle_overlay() {
  if (!shell_.has_window("overlay")) return;
  if (shell_.window_visible("overlay")) {
    shell_.hide_window("overlay");
  } else {
    shell_.show_window("overlay", /*focus=*/false, /*unminimize=*/false);
    shell_.set_keep_above("overlay", true);
  }
}

void App::show_settings_window() { shell_.show_window("settings", /*focus=*/true, /*unminimize=*/true); }

void App::on_second_instance(const std::vector<std::string>& args) {
  if (hooks_.deep_link_args) hooks_.deep_link_args(args);
  shell_.show_window("settings", /*focus=*/true, /*unminimize=*/false);
}

Status<> App::open_tutor_window() {
  if (hooks_.open_tutor_window) return hooks_.open_tutor_window();
  if (shell_.has_window("tutor")) {
    shell_.show_window("tutor", /*focus=*/true, /*unminimize=*/false);
    return {};
  }
  if (auto made = shell_.create_window(tutor_window_spec()); !made) return fail("abrir janela do tutor: " + made.error());
  return {};
}

void App::rebuild_tray_menu() {
  if (!tray_.exists()) return;
  auto version = hooks_.pending_update_version ? hooks_.pending_update_version() : std::nullopt;
  if (auto r = tray_.rebuild(version); !r) diag("tray", "remontar no idioma novo: " + r.error());
}

}  // namespace tavro::shell
