#pragma once
// What the pipeline and the command bodies ask of the windows, the tray and the tutor window.
// Callable from any thread: the shell's implementation posts the work to the main loop and
// never waits for it, so a caller may hold its own locks. Every operation is best effort; the
// defaults are those of a run without windows (the headless command runner, tests).
#include <cstdint>

#include "tavro/core/result.hpp"
#include "tavro/vision/flow.hpp"

namespace tavro::app {

class WindowOps : public vision::VisionWindows {
 public:
  ~WindowOps() override = default;

  // The caption overlay. Answered without touching the window system.
  virtual bool overlay_exists() { return true; }
  virtual void show_overlay(bool /*visible*/) {}
  virtual void set_click_through(bool /*on*/) {}
  virtual void apply_content_protection(bool /*on*/) {}

  // Shows, un-minimises and focuses the settings window; false when there is none.
  virtual bool show_settings_window() { return false; }
  // Rebuilds the tray menu in the current `ui-lang`, when the tray icon exists.
  virtual void rebuild_tray_menu() {}
  // Shows and focuses the tutor window, creating it when missing.
  virtual Status<> open_tutor_window() { return fail("janela do professor indisponível"); }

  // The screen-region translator's windows (vision::VisionWindows). These answer what the
  // windows did, so off the main thread they wait for the main loop; their callers (the
  // region flow, the repeat shortcut's task) hold no lock while they wait.
  Status<> open_snip_windows() override { return fail("nenhum monitor disponível"); }
  void close_snip_windows() override {}
  Status<> show_vision_card(const vision::VisionResult&, std::int64_t, std::int64_t) override {
    return fail("failed to open vision-card: sem janelas nesta execução");
  }
  void hide_for_capture(bool) override {}
};

}  // namespace tavro::app
