#pragma once
// The running program over one Shell: the window operations the pipeline and the commands
// ask for (posted to the main loop from any thread), the tray and shortcut handlers, the
// second launch and the window toggles.
#include <functional>
#include <string>
#include <vector>

#include "tavro/app/app_state.hpp"
#include "tavro/app/pipeline.hpp"
#include "tavro/app/window_ops.hpp"
#include "tavro/cloud/sign_in_link_inbox.hpp"
#include "tavro/shell/shell.hpp"
#include "tray.hpp"
#include "vision_windows.hpp"

namespace tavro::shell {

class App final : public app::WindowOps {
 public:
  explicit App(Shell& shell);

  // Main thread, once, after the declared windows exist: binds the state and the pipeline
  // (which are built over this object's window operations), then makes the tray, the
  // shortcuts and the auto-start thread.
  void setup(app::AppState& state, app::Pipeline& pipeline, const std::vector<std::string>& launch_args);
  // Where the tray's starts and stops run: never on the main thread, which a stop would hold
  // for as long as the worker's last utterance takes. The program passes the serial command
  // thread, so they keep their order with the pages' own starts and stops.
  void set_off_main(std::function<void(std::function<void()>)> post) { off_main_ = std::move(post); }

  // Main thread.
  void on_tray_menu_event(const std::string& id);
  void on_shortcut(int action);  // a ShortcutAction
  void on_second_instance(const std::vector<std::string>& args);
  void toggle_overlay();
  // Shows the settings window and tells its page to show the update card.
  void update_abrir();

  // app::WindowOps, from any thread.
  bool overlay_exists() override;
  void show_overlay(bool visible) override;
  void set_click_through(bool on) override;
  void apply_content_protection(bool on) override;
  bool show_settings_window() override;
  void rebuild_tray_menu() override;
  Status<> open_tutor_window() override;
  // The screen-region windows: from another thread these wait for the main loop's answer.
  Status<> open_snip_windows() override;
  void close_snip_windows() override;
  Status<> show_vision_card(const vision::VisionResult& result, std::int64_t abs_left, std::int64_t abs_top) override;
  void hide_for_capture(bool hidden) override;

  [[noreturn]] static void quit();

  Shell& shell() { return shell_; }

 private:
  void register_shortcuts();
  void run_off_main(std::function<void()> work);
  // Main thread: the settings window forward at its account tab, after a sign-in link.
  void show_account_tab();
  // Main thread: the account tab forward, asking about a sign-in link that came unasked.
  void ask_about_sign_in(const cloud::PendingSignIn& pending);
  // The update check now and every six hours until it finds one, on a thread of its own.
  void start_update_checks();
  // The base Whisper model's download when the data folder holds none.
  void start_first_use_download();
  Status<> open_tutor_window_now();

  Shell& shell_;
  app::AppState* state_ = nullptr;      // set by setup
  app::Pipeline* pipeline_ = nullptr;   // set by setup
  Tray tray_;
  std::function<void(std::function<void()>)> off_main_;
  VisionWindowHost vision_;  // main thread only
  // Sign-in links, handled off the main loop: the secret store takes milliseconds a call.
  cloud::SignInLinkInbox sign_in_links_;
};

}  // namespace tavro::shell
