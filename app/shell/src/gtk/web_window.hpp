#pragma once
// One GTK window holding one web view with its own user-content manager, so every message
// from a page is known to come from this window's label.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tavro/shell/shell.hpp"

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
  bool committed = false;  // a page has started loading: scripts may run
  bool loaded = false;     // the page has finished loading: its listeners are bound
  std::vector<std::function<void()>> on_loaded;
  // The last mouse press on the page, which a drag started by the page continues.
  guint press_button = 0;
  double press_x = 0, press_y = 0;
  guint32 press_time = 0;
};

std::unique_ptr<Shell::Window> make_web_window(const WindowSpec& spec, WebKitWebContext* context,
                                               WindowCallbacks callbacks);
GtkWindow* window_widget(Shell::Window& w);
void run_script(Shell::Window& w, const std::string& script);
void apply_input_shape(Shell::Window& w, bool click_through);

}  // namespace tavro::shell
