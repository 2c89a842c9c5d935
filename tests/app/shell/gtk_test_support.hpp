#pragma once
// What the tests of real WebKit windows share: a look into a Shell's web views, a main-loop
// spin with a deadline, and a script run in a page that answers its value as text.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "gtk/web_window.hpp"
#include "tavro/shell/shell.hpp"

namespace tavro::shell {

struct ShellAccess {
  static WebKitWebView* view(Shell& s, const std::string& label) { return s.windows_.at(label)->view; }
};

namespace testing_gtk {

using namespace std::chrono_literals;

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
  spin_until([&] { return box.done; }, 10s);
  return box.value;
}

}  // namespace testing_gtk
}  // namespace tavro::shell
