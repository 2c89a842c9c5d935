// The screen-region flow through the program's own windows, in one run under an X server: the
// selection opens as the shortcut opens it, a drag of 300 ms (the shortest plausible) ends,
// and the time runs from there until the result card's page shows the translation, with a
// loopback provider that answers at once (goal < 400 ms). The card is closed after every
// run, as its dismissal closes it. The overlay is open, as in the running program, so the web
// process is already there. Run it on a desktop too (tests/tools/with-desktop xfwm4|openbox):
// a window manager changes what showing a window costs.
//
//     tests/tools/with-xvfb build/release/bench/vision/vision_card_bench [RUNS]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench_report.hpp"
#include "flow_fixture.hpp"
#include "gtk/app.hpp"
#include "screen_text.hpp"
#include "tavro/core/diag.hpp"
#include "tavro/shell/shell.hpp"
#include "window_driving.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using tavro::shell::ShellAccess;

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Runs the main loop until the card's page shows `text`, asking the page without blocking the
// loop (one question at a time); answers the moment it was seen, or nothing within the limit.
std::optional<Clock::time_point> until_card_shows(tavro::shell::Shell& shell, const std::string& text,
                                                  std::chrono::milliseconds limit) {
  struct Poll {
    bool asking = false;
    std::string seen;
    Clock::time_point at;
  } poll;
  const std::string script = "String((document.querySelector('#content .translated') || {}).textContent)";
  const auto until = Clock::now() + limit;
  const guint tick = g_timeout_add(1, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (poll.seen != text && Clock::now() < until) {
    g_main_context_iteration(nullptr, TRUE);
    if (poll.asking || !shell.window_visible("vision-card")) continue;
    poll.asking = true;
    webkit_web_view_evaluate_javascript(
        ShellAccess::view(shell, "vision-card"), script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* src, GAsyncResult* res, gpointer data) {
          auto* p = static_cast<Poll*>(data);
          p->at = Clock::now();
          if (JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(src), res, nullptr)) {
            char* s = jsc_value_to_string(v);
            p->seen = s ? s : "";
            g_free(s);
            g_object_unref(v);
          }
          p->asking = false;
        },
        &poll);
  }
  // An answer still on its way must find the poll alive.
  while (poll.asking) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
  if (poll.seen != text) return std::nullopt;
  return poll.at;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tavro;
  const int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 11;
  ::setenv("LANG", "pt_BR.UTF-8", 1);
  ::unsetenv("LANGUAGE");
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_MESSAGES");
  set_diag_sink([](std::string_view) {});

  vision::testing::TestScreen screen;
  if (!screen.ok()) {
    std::fprintf(stderr, "vision_card_bench: no X display (run it under tests/tools/with-xvfb)\n");
    return 1;
  }
  const vision::testing::Picture picture = vision::testing::render_text_box(
      "Screen text for the benchmark: the quick brown fox jumps over the lazy dog while the captions keep "
      "running, and the region translator reads this paragraph from the screen.",
      30, 1200, 300);
  if (picture.width != 1200 || picture.height != 300) {
    std::fprintf(stderr, "vision_card_bench: ImageMagick did not render the text box\n");
    return 1;
  }
  screen.show(picture, 40, 100);

  gtk_init(&argc, &argv);
  shell::mark_main_thread();
  vision::testing::FlowRig rig;  // before the shell: its data folder is the program's
  shell::Shell shell;
  // The pages' own reads answer null, which they take as "keep the default".
  shell.set_dispatcher([](std::string, Json, std::string, shell::CommandReply reply) { reply(Json(nullptr)); });
  shell::App app(shell);
  rig.env.windows = &app;
  rig.env.snip_close_wait = std::chrono::milliseconds(200);
  if (auto made = shell.create_window(shell::overlay_window_spec()); !made) {
    std::fprintf(stderr, "vision_card_bench: overlay: %s\n", made.error().c_str());
    return 1;
  }
  WebKitWebView* overlay = ShellAccess::view(shell, "overlay");
  if (!shell::spin_until([&] { return shell::eval(overlay, "document.readyState").value_or("") == "complete"; }, 30s)) {
    std::fprintf(stderr, "vision_card_bench: the overlay page did not load\n");
    return 1;
  }

  std::vector<double> shown, handed;
  for (int i = 0; i < runs + 1; ++i) {  // the first run only warms caches
    if (auto opened = app.open_snip_windows(); !opened) {
      std::fprintf(stderr, "vision_card_bench: the selection did not open: %s\n", opened.error().c_str());
      return 1;
    }
    if (!shell::spin_until(
            [&] {
              return shell.has_window("snip-0") &&
                     shell::eval(ShellAccess::view(shell, "snip-0"), "document.readyState").value_or("") == "complete";
            },
            30s)) {
      std::fprintf(stderr, "vision_card_bench: the selection page did not load\n");
      return 1;
    }
    shell::spin_until([] { return false; }, 300ms);  // the drag

    std::atomic<bool> done{false};
    Clock::time_point flow_end;
    std::optional<Result<vision::VisionResult>> outcome;
    const auto start = Clock::now();
    std::thread flow([&] {
      outcome.emplace(vision::vision_capture_flow(rig.env, vision::Region{40, 100, 1200, 300}, vision::Region{0, 0, 0, 0}));
      flow_end = Clock::now();
      done = true;
    });
    const auto seen = until_card_shows(shell, "OLÁ MUNDO", 30s);
    shell::spin_until([&] { return done.load(); }, 30s);
    flow.join();
    if (!outcome || !*outcome || !seen) {
      std::fprintf(stderr, "vision_card_bench: the card did not show the translation: %s\n",
                   !outcome ? "the flow did not end" : !*outcome ? (*outcome).error().c_str() : "nothing shown");
      return 1;
    }
    if (i > 0) {
      shown.push_back(ms_between(start, *seen));
      handed.push_back(ms_between(start, flow_end));
    }
    // As its countdown or close button does.
    shell::eval(ShellAccess::view(shell, "vision-card"), "document.getElementById('close').click()");
    if (!shell::spin_until([&] { return !shell.window_visible("vision-card"); }, 10s)) {
      std::fprintf(stderr, "vision_card_bench: the card did not close\n");
      return 1;
    }
  }

  std::printf("drag end -> the card's page shows the translation (%s): median %.1f ms (goal < 400 ms); of which "
              "the flow until the card was shown: %.1f ms\n",
              gdk_screen_is_composited(gdk_screen_get_default()) ? "with a compositor: the screen is read after a wait"
                                                                 : "no compositor: the held picture is read",
              median(shown), median(handed));
  tavro::bench::report("vision.drag_end_to_card_shown", tavro::bench::amount(median(shown), "ms"), "-", 0, "< 400 ms",
                       median(shown) < 400);
  return 0;
}
