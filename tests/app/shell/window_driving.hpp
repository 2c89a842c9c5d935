#pragma once
// What the tests with real WebKit windows share: reaching a window's view, running the main
// loop until a condition holds, and running a script in a page for its value as text.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cairo.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "gtk/web_window.hpp"
#include "tavro/shell/shell.hpp"

namespace tavro::shell {

struct ShellAccess {
  static WebKitWebView* view(Shell& s, const std::string& label) { return s.windows_.at(label)->view; }
  static GtkWindow* window(Shell& s, const std::string& label) { return GTK_WINDOW(s.windows_.at(label)->window); }
};

// How long a wait for something the test needs may take before the test gives up on it: only
// a guard against a hang, so generous that a slow, crowded machine never reaches it.
inline constexpr auto kPatience = std::chrono::minutes(5);

inline bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (done()) return true;
    g_usleep(10000);
  }
  return done();
}

// Runs a script in the page and answers its value as text.
inline std::optional<std::string> eval(WebKitWebView* view, const std::string& script) {
  struct Box {
    bool done = false;
    std::optional<std::string> value;
  } box;
  webkit_web_view_evaluate_javascript(
      view, script.c_str(), -1, nullptr, nullptr, nullptr,
      [](GObject* src, GAsyncResult* res, gpointer data) {
        auto* b = static_cast<Box*>(data);
        JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(src), res, nullptr);
        if (v) {
          char* s = jsc_value_to_string(v);
          b->value = s ? s : "";
          g_free(s);
          g_object_unref(v);
        }
        b->done = true;
      },
      &box);
  spin_until([&] { return box.done; }, kPatience);
  return box.value;
}

// Saves what the view shows as a PNG file; answers whether it was written.
inline bool save_snapshot(WebKitWebView* view, const std::filesystem::path& png) {
  struct Snap {
    bool done = false;
    cairo_surface_t* surface = nullptr;
  } snap;
  webkit_web_view_get_snapshot(
      view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* src, GAsyncResult* res, gpointer data) {
        auto* s = static_cast<Snap*>(data);
        s->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(src), res, nullptr);
        s->done = true;
      },
      &snap);
  spin_until([&] { return snap.done; }, kPatience);
  if (!snap.surface) return false;
  if (png.has_parent_path()) std::filesystem::create_directories(png.parent_path());
  const bool written = cairo_surface_write_to_png(snap.surface, png.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(snap.surface);
  return written;
}

}  // namespace tavro::shell
