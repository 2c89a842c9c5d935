#pragma once
// One GTK window holding one web view with its own user-content manager, so every message
// from a page is known to come from this window's label.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tavro/shell/shell.hpp"
#include "tavro/shell/window_placement.hpp"

namespace tavro::shell {

struct WindowCallbacks {
  std::function<void(std::string cmd, Json args, std::string label, CommandReply reply)> dispatch;
  std::function<void(const std::string& label)> destroyed;
};

struct Shell::Window {
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  WindowCallbacks callbacks;
  bool close_hides = false;
  bool resize_edges = false;
  bool keep_on_monitor = true;
  bool always_on_top = false;
  bool transparent = false;
  bool decorated = true;
  // Kept on its monitor: what it asked for, with the frame it was placed with.
  std::optional<WindowRequest> placement;
  FrameExtents frame{};  // the window manager's, once mapped
  // A window kept on its monitor: where it was put, frame included, or where it stood when
  // last hidden (the user may have moved or resized it).
  ScreenRect placed{};
  bool shown_before = false;  // first mapped
  std::optional<std::pair<int, int>> reported_origin;  // a selection window's, as its page heard it
  std::uint64_t came_up = 0;  // when it last opened or was shown, in the shell's count
  // A window over a whole monitor: the source retrying its keyboard grab, and its tries.
  guint keyboard_retry = 0;
  int keyboard_tries = 0;
  bool edge_cursor = false;  // the pointer shows a resize cursor over the border band
  bool loaded = false;  // the page and its own script have run: events go straight in
  // Events sent while the page loads, the latest of each name in the order sent; handed to
  // the page once it has loaded.
  std::vector<std::pair<std::string, std::string>> pending_events;
  // Scripts asked for while the page loads (the account tab after a sign-in link at start),
  // in the order asked; run once it has loaded.
  std::vector<std::string> pending_scripts;
  // The last mouse press on the page, which a drag started by the page continues.
  guint press_button = 0;
  double press_x = 0, press_y = 0;
  guint32 press_time = 0;
};

// `related`, when given, is a view whose web process the new one shares: one process draws
// every window instead of one each. `clear_of` is where the window of spec.clear_of stands.
std::unique_ptr<Shell::Window> make_web_window(const WindowSpec& spec, WebKitWebContext* context,
                                               WebKitWebView* related, WindowCallbacks callbacks,
                                               std::optional<ScreenRect> clear_of = std::nullopt);
// Where a placed window stands with its frame, from its place and inner size.
ScreenRect outer_rect(const ScreenRect& at, const FrameExtents& frame);
GtkWindow* window_widget(Shell::Window& w);
// The monitors as GDK lists them, with their work areas, in logical pixels.
std::vector<MonitorArea> desktop_monitors();
void run_script(Shell::Window& w, const std::string& script);
// Runs a script in the page now, or once the page has loaded (the latest few are kept).
void run_page_script(Shell::Window& w, const std::string& script);
// Runs an event's script in the page now, or keeps it (replacing an older one of the same
// name) until the page has loaded.
void deliver_event(Shell::Window& w, const std::string& name, const std::string& script);
void apply_input_shape(Shell::Window& w, bool click_through);

}  // namespace tavro::shell
