#include "app.hpp"

#include <gtk/gtk.h>
#include <keybinder.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <system_error>
#include <thread>

#include "desktop.hpp"
#include "portal_shortcuts.hpp"
#include "shortcut_grab.hpp"
#include "shortcut_presses.hpp"
#include "tavro/core/thread_name.hpp"
#include "tavro/app/pipeline.hpp"
#include "tavro/app/preferences.hpp"
#include "tavro/cloud/deep_link.hpp"
#include "tavro/cloud/endpoints.hpp"
#include "tavro/cloud/update_commands.hpp"
#include "tavro/cloud/whisper_download.hpp"
#include "tavro/core/data_dir.hpp"
#include "tavro/commands/provider_choice.hpp"
#include "tavro/commands/vision_flow.hpp"
#include "tavro/core/diag.hpp"
#include "tavro/shell/shortcuts.hpp"
#include "tavro/shell/tray_menu.hpp"

namespace tavro::shell {
namespace {

struct ShortcutBinding {
  App* app;
  ShortcutAction action;
  unsigned keyval;
};

void on_key(const char*, void* data) {
  auto* b = static_cast<ShortcutBinding*>(data);
  if (!first_press(b->keyval)) return;
  b->app->on_shortcut(static_cast<int>(b->action));
}

void auto_start_pipeline(app::Pipeline* pipeline) {
  name_this_thread("autostart");
  try {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    auto started = pipeline->start(/*automatic=*/true);
    if (started) {
      diag("overlay", "auto-start: pipeline iniciada");
    } else {
      // The refusal already says where to go.
      diag("overlay", "auto-start pulou: " + started.error());
    }
  } catch (...) {
    diag("overlay", "auto-start falhou");
  }
}

std::optional<std::string> pending_version() {
  auto u = cloud::pending_update();
  if (!u) return std::nullopt;
  return u->versao;
}

}  // namespace

App::App(Shell& shell)
    : shell_(shell),
      tray_([this](const std::string& id) { on_tray_menu_event(id); }),
      vision_(shell),
      sign_in_links_(cloud::sign_in_links(),
                     cloud::SignInHooks{[this] { post_to_main([this] { show_account_tab(); }); },
                                        [this](const cloud::PendingSignIn& pending) {
                                          post_to_main([this, pending] { ask_about_sign_in(pending); });
                                        }}) {}

void App::setup(app::AppState& state, app::Pipeline& pipeline, const std::vector<std::string>& launch_args) {
  state_ = &state;
  pipeline_ = &pipeline;
  // A sign-in link the program was started with.
  sign_in_links_.post(cloud::deep_links_in(launch_args), cloud::LinkSource::Launch);
  if (!shell_.has_window("overlay")) {
    diag_line("overlay window não encontrada");
    std::abort();
  }
  // X11 has no acrylic backdrop.
  shell_.emit("overlay:vibrancy", Json{{"on", false}});
  shell_.apply_content_protection(app::get_content_protected());
  shell_.set_click_through(app::get_click_through());

  register_shortcuts();

  if (auto made = tray_.create(models_dir(), pending_version()); !made) diag("tray", "falha ao criar tray icon: " + made.error());

  start_update_checks();
  start_first_use_download();

  try {
    std::thread(auto_start_pipeline, pipeline_).detach();
  } catch (const std::system_error& e) {
    // Without the start-up thread the program still works; the user starts from the tray.
    diag("overlay", std::string("auto-start pulou: ") + e.what() + " (use Settings)");
  }
}

void App::run_off_main(std::function<void()> work) {
  if (off_main_) {
    off_main_(std::move(work));
    return;
  }
  try {
    std::thread([work = std::move(work)] {
      name_this_thread("tray-work");
      work();
    }).detach();
  } catch (const std::system_error& e) {
    diag("tray", std::string("sem thread para a tradução: ") + e.what());
  }
}

void App::show_account_tab() {
  // Called once a sign-in link saved its session (or a session ran out): the cloud's readiness
  // changed with it, and no earlier link waits for an answer any more.
  commands::emit_translator_ready(shell_);
  shell_.emit(cloud::kSignInLinkEvent, Json(nullptr));
  if (!shell_.has_window("settings")) return;
  shell_.show_window("settings", /*focus=*/true, /*unminimize=*/false);
  shell_.run_page_script("settings", "window.location.hash = '#account'");
}

void App::ask_about_sign_in(const cloud::PendingSignIn& pending) {
  // The page asks; nothing is stored until the user agrees there.
  shell_.emit(cloud::kSignInLinkEvent, Json{{"replaces", pending.replaces}});
  if (shell_.has_window("settings")) shell_.show_window("settings", /*focus=*/true, /*unminimize=*/false);
}

void App::start_update_checks() {
  auto check = [] { return cloud::check_for_update(cloud::updater_settings()); };
  auto announce = [this](const std::string& version) {
    post_to_main([this, version] {
      if (!tray_.exists()) {
        diag("tray", "sem tray para anunciar atualização");
        return;
      }
      if (auto r = tray_.rebuild(version); !r) diag("tray", "montar menu com atualização: " + r.error());
    });
  };
  try {
    std::thread([check, announce, this] {
      name_this_thread("update-check");
      try {
        cloud::run_background_update_check(check, announce, shell_);
      } catch (...) {
        diag("update", "verificação parou");
      }
    }).detach();
  } catch (const std::system_error& e) {
    diag("update", std::string("verificação não começou: ") + e.what());
  }
}

void App::start_first_use_download() {
  auto options = cloud::default_whisper_download_options();
  options.base = cloud::endpoints().whisper_base;
  options.on_activated = [this](const std::string& id) {
    std::lock_guard lock(state_->config_mutex);
    state_->config.whisper_model_id = id;
  };
  options.on_change = [this](const std::string&) { pipeline_->model_download_changed(); };
  auto t = cloud::auto_download_first_model(shell_.has_window("settings") ? &shell_ : nullptr, std::move(options));
  if (t) t->detach();
}

void App::register_shortcuts() {
  keybinder_init();
  for (const auto& spec : kShortcuts) {
    auto accel = to_accelerator(spec.text);
    if (!accel) {
      diag("shortcut", fill(spec.invalid_line, accel.error()));
      continue;
    }
    guint keyval = 0;
    gtk_accelerator_parse(accel->c_str(), &keyval, nullptr);
    auto* binding = new ShortcutBinding{this, spec.action, keyval};  // lives as long as the process
    if (keybinder_bind(accel->c_str(), on_key, binding)) {
      diag("shortcut", fill(spec.registered_line, spec.label));
    } else {
      delete binding;
      diag("shortcut", fill(texts::kRegisterFailed, spec.text) + grab_failure_reason(*accel));
    }
  }
  // The key grabs take effect once the X server has them, not when the main loop first runs.
  gdk_display_sync(gdk_display_get_default());
  // A desktop that offers its own global shortcuts hears the keys whichever window has the
  // focus; once it has them the X11 grabs go, so no press is heard twice.
  PortalShortcuts::start([this](ShortcutAction action) { on_shortcut(static_cast<int>(action)); }, [] {
    for (const auto& spec : kShortcuts)
      if (auto accel = to_accelerator(spec.text)) keybinder_unbind_all(accel->c_str());
  });
}

void App::on_shortcut(int action) {
  // The key press reaches no window: the windows it opens answer it by its time.
  note_user_time(keybinder_get_current_event_time());
  switch (static_cast<ShortcutAction>(action)) {
    case ShortcutAction::ToggleOverlay: toggle_overlay(); break;
    case ShortcutAction::Pause: pipeline_->toggle_pause(); break;
    case ShortcutAction::Snip:
      if (auto r = open_snip_windows(); !r) diag("vision", "start_snip falhou: " + r.error());
      break;
    case ShortcutAction::Repeat:
      // The repeat captures, recognises and translates: never on this thread. A press while
      // a region is being read is dropped.
      if (state_) vision::start_repeat_shortcut(commands::vision_flow_env(*state_));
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
    } else if (auto r = open_tutor_window_now(); !r) {
      diag("tray", "open-tutor: " + r.error());
    }
  } else if (id == "update-open") {
    update_abrir();
  } else if (id == "pipeline-stop") {
    // The stop waits for the worker's last utterance; the windows must not.
    if (pipeline_) run_off_main([p = pipeline_] { p->stop(); });
  } else if (id == "open-settings") {
    show_settings_window();
  } else if (id == "toggle-overlay") {
    toggle_overlay();
  } else if (id == "pipeline-start") {
    if (!pipeline_) return;
    run_off_main([p = pipeline_] {
      if (auto r = p->start(false); !r) diag("tray", "start: " + r.error());
    });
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

void App::on_second_instance(const std::vector<std::string>& args) {
  // Answered already (the listener answers before it hands over); the secret store is reached
  // off the main loop, once for however many links came.
  sign_in_links_.post(cloud::deep_links_in(args), cloud::LinkSource::Delivered);
  shell_.show_window("settings", /*focus=*/true, /*unminimize=*/false);
}

void App::update_abrir() {
  if (show_settings_window()) shell_.emit(cloud::kUpdateShowEvent, Json(nullptr));
}

bool App::overlay_exists() { return shell_.has_window("overlay"); }

void App::show_overlay(bool visible) {
  post_to_main([this, visible] {
    if (visible) {
      shell_.show_window("overlay", /*focus=*/false, /*unminimize=*/false);
    } else {
      shell_.hide_window("overlay");
    }
  });
}

void App::set_click_through(bool on) { shell_.set_click_through(on); }

void App::apply_content_protection(bool on) { shell_.apply_content_protection(on); }

bool App::show_settings_window() {
  if (!shell_.has_window("settings")) return false;
  post_to_main([this] { shell_.show_window("settings", /*focus=*/true, /*unminimize=*/true); });
  return true;
}

void App::rebuild_tray_menu() {
  post_to_main([this] {
    if (!tray_.exists()) return;
    if (auto r = tray_.rebuild(pending_version()); !r) diag("tray", "remontar no idioma novo: " + r.error());
  });
}

Status<> App::open_tutor_window_now() {
  if (shell_.has_window("tutor")) {
    shell_.show_window("tutor", /*focus=*/true, /*unminimize=*/false);
    return {};
  }
  if (auto made = shell_.create_window(tutor_window_spec()); !made) return fail("abrir janela do tutor: " + made.error());
  return {};
}

namespace {

// Runs fn on the main thread and answers what it answers; from the main thread at once. The
// caller holds no lock while it waits.
template <class T>
T on_main_and_wait(std::function<T()> fn) {
  if (on_main_thread()) return fn();
  auto promise = std::make_shared<std::promise<T>>();
  auto answer = promise->get_future();
  post_to_main([promise, fn = std::move(fn)] { promise->set_value(fn()); });
  return answer.get();
}

}  // namespace

// The command answers the window's own outcome also when it ran on the serial thread, queued
// behind earlier work.
Status<> App::open_tutor_window() {
  return on_main_and_wait<Status<>>([this] { return open_tutor_window_now(); });
}

Status<> App::open_snip_windows() {
  return on_main_and_wait<Status<>>([this] {
    vision_.hold_screen();
    auto opened = vision::open_snip_windows(vision_);
    // No selection to end: what was held for it goes now.
    if (!opened) vision_.let_go_of_screen();
    return opened;
  });
}

void App::close_snip_windows() {
  post_to_main([this] {
    vision_.close_snip_windows();
    vision_.let_go_of_screen();
  });
}

Status<> App::show_vision_card(const vision::VisionResult& result, std::int64_t abs_left, std::int64_t abs_top) {
  return on_main_and_wait<Status<>>([&] { return vision_.show_vision_card(result, abs_left, abs_top); });
}

void App::hide_for_capture(bool hidden) {
  on_main_and_wait<bool>([&] {
    vision_.hide_for_capture(hidden);
    return true;
  });
}

}  // namespace tavro::shell
