// The History tab of the settings window on a history of a million captions, in a real
// WebKit window over the program's own command table and store:
//   - opening the tab until its sessions are drawn (and until the first session, which the
//     tab opens by itself, shows its captions);
//   - typing a word found in every caption until its 200 newest matches are drawn. The page
//     waits 200 ms after the last keystroke before it asks (so a word typed quickly is one
//     search); the goal counts from that request, and the time from the keystroke is printed
//     beside it.
// Times are taken in the page, from the click or the request to the first frame after the
// list changed. The reference is the store call behind each command, made in this process on
// the same file; goals: the sessions drawn within 100 ms of the click, the 200 matches within
// 60 ms of the request (medians).
//
//   history_tab_bench [captions] [captions per session] [picture.png]   (default 1000000 and 500)
//
// Run it under an X server (tests/tools/with-xvfb). Given a picture file, the tab as the last
// search left it is saved there, to look at. With HISTORY_TAB_KEEP=DIR the filled history is
// kept in DIR and copied from there by later runs of the same size, which skips the filling
// (minutes at a million captions). Empty DIR after changing how the history is filled.
#include <dirent.h>
#include <gtk/gtk.h>
#include <stdlib.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench_report.hpp"
#include "history_fill.hpp"
#include "settings_over_history.hpp"
#include "tavro/store/queries.hpp"
#include "tavro/testing/temp_dir.hpp"
#include "window_driving.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using tavro::Json;

using tavro::bench::median;

// The page's half: each measure answers its times in milliseconds through a global the
// benchmark reads. `drawn` waits for the list to satisfy a condition and then for the next
// frame to be painted.
constexpr const char* kPageProbe = R"JS(
window.__bench = (() => {
  const list = () => document.getElementById('hist-list');
  const drawn = (holds) => new Promise((resolve) => {
    const seen = new MutationObserver(() => {
      if (!holds(list())) return;
      seen.disconnect();
      requestAnimationFrame(() => setTimeout(() => resolve(performance.now()), 0));
    });
    seen.observe(list(), { childList: true, subtree: true });
  });
  let askedAt = 0;
  const refresh = window.refreshHistory;
  window.refreshHistory = function () {
    askedAt = performance.now();
    return refresh.apply(this, arguments);
  };
  // When the answer reached the page's drawing and when the drawing script returned.
  let answeredAt = 0, builtAt = 0;
  for (const name of ['drawFlat', 'drawSessions']) {
    const draw = window[name];
    window[name] = function () {
      answeredAt = performance.now();
      const r = draw.apply(this, arguments);
      builtAt = performance.now();
      return r;
    };
  }
  const sessionsShown = () => drawn((l) => l.querySelector('.sess.open .cap-line'));
  return {
    async openTab() {
      document.querySelector('.tab[data-tab=general]').click();
      list().replaceChildren();
      const sessions = drawn((l) => l.querySelector('.sess'));
      const opened = sessionsShown();
      const t0 = performance.now();
      document.querySelector('.tab[data-tab=history]').click();
      const [s, o] = [await sessions, await opened];
      return { sessions: s - t0, firstSession: o - t0, answer: answeredAt - t0, build: builtAt - answeredAt,
               paint: s - builtAt, cards: list().querySelectorAll('.sess').length };
    },
    async search(word) {
      const box = document.getElementById('hist-search');
      if (box.value) {
        box.value = '';
        const back = sessionsShown();
        window.refreshHistory();
        await back;
      }
      const found = drawn((l) => !l.querySelector('.sess') && l.querySelector('.cap-line'));
      let typed = 0;
      for (let i = 1; i <= word.length; i++) {
        if (i > 1) await new Promise((r) => setTimeout(r, 70));
        box.value = word.slice(0, i);
        typed = performance.now();
        box.dispatchEvent(new Event('input'));
      }
      const end = await found;
      return { asked: end - askedAt, typed: end - typed, answer: answeredAt - askedAt, build: builtAt - answeredAt,
               paint: end - builtAt, rows: list().querySelectorAll('.cap-line').length };
    },
  };
})();
0
)JS";

// Runs the main loop as the program does, blocking until something happens, until the page
// global `name` holds a value; reads it every 20 ms.
std::optional<Json> await_global(WebKitWebView* view, const std::string& name, std::chrono::seconds limit) {
  struct Poll {
    WebKitWebView* view;
    std::string script;
    bool asking = false;
    std::optional<std::string> value;
  } poll{view, "window." + name + " === undefined ? '' : JSON.stringify(window." + name + ")", false, std::nullopt};
  const guint timer = g_timeout_add(
      20,
      [](gpointer data) -> gboolean {
        auto* p = static_cast<Poll*>(data);
        if (p->asking || p->value) return G_SOURCE_CONTINUE;
        p->asking = true;
        webkit_web_view_evaluate_javascript(
            p->view, p->script.c_str(), -1, nullptr, nullptr, nullptr,
            [](GObject* src, GAsyncResult* res, gpointer data) {
              auto* p = static_cast<Poll*>(data);
              p->asking = false;
              if (JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(src), res, nullptr)) {
                char* s = jsc_value_to_string(v);
                if (s && *s) p->value = s;
                g_free(s);
                g_object_unref(v);
              }
            },
            p);
        return G_SOURCE_CONTINUE;
      },
      &poll);
  const auto until = Clock::now() + limit;
  while ((!poll.value || poll.asking) && Clock::now() < until) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(timer);
  if (!poll.value) return std::nullopt;
  return Json::parse(*poll.value, nullptr, false);
}

// Starts `call` (a promise of the probe) in the page and waits for what it answers.
Json measure(WebKitWebView* view, const std::string& call) {
  tavro::shell::eval(view, "window.__r = undefined; " + call + ".then((r) => { window.__r = r; }); 0");
  auto r = await_global(view, "__r", 60s);
  if (!r || r->is_discarded()) {
    std::fprintf(stderr, "no answer from the page for %s\n", call.c_str());
    std::exit(1);
  }
  return *r;
}

// CPU milliseconds used so far by the processes below this one (the web process drawing the
// page above all): unlike the wall times, this hardly moves when the machine is busy.
double children_cpu_ms(pid_t parent = ::getpid()) {
  double total = 0;
  DIR* proc = ::opendir("/proc");
  while (dirent* e = proc ? ::readdir(proc) : nullptr) {
    const pid_t pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    std::ifstream in("/proc/" + std::string(e->d_name) + "/stat");
    std::string line;
    std::getline(in, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(line.substr(close + 2));
    std::string f[13];
    for (auto& x : f) fields >> x;  // state ppid ... stime: fields 3 to 15 of the file
    if (std::atoi(f[1].c_str()) != parent) continue;
    total += (std::atof(f[11].c_str()) + std::atof(f[12].c_str())) * 1000.0 / ::sysconf(_SC_CLK_TCK) +
             children_cpu_ms(pid);
  }
  if (proc) ::closedir(proc);
  return total;
}

// Where a measure's time went, from the page's own marks: the command's answer (the bridge
// both ways, the native side and the JSON), the page's script building the list, and the
// browser's style, layout and paint until the frame is shown.
struct Split {
  std::vector<double> answer, build, paint;
  void add(const Json& r) {
    answer.push_back(r["answer"].get<double>());
    build.push_back(r["build"].get<double>());
    paint.push_back(r["paint"].get<double>());
  }
  void print() const {
    std::printf("    medians: answer %.1f ms, building the list %.1f ms, style, layout and paint %.1f ms\n",
                median(answer), median(build), median(paint));
  }
};

template <class F>
double time_ms(F&& f) {
  const auto t0 = Clock::now();
  f();
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::int64_t captions = argc > 1 ? std::atoll(argv[1]) : 1'000'000;
  const std::int64_t per_session = argc > 2 ? std::atoll(argv[2]) : 500;
  if (captions < 1 || per_session < 1) {
    std::fprintf(stderr, "usage: history_tab_bench [captions] [captions per session]\n");
    return 2;
  }
  constexpr int kRounds = 9;

  tavro::testing::ScopedDataDir data;
  data.put("medicao-uso", "0");
  {
    const auto t0 = Clock::now();
    const std::string failed =
        tavro::bench::fill_or_copy_history(data.data() / "tavro.db", captions, per_session,
                                           tavro::app::now_epoch_ms(), ::getenv("HISTORY_TAB_KEEP"));
    if (!failed.empty()) {
      std::fprintf(stderr, "filling the history: %s\n", failed.c_str());
      return 1;
    }
    std::printf("history of %lld captions in sessions of %lld ready in %.1f s\n", static_cast<long long>(captions),
                static_cast<long long>(per_session), std::chrono::duration<double>(Clock::now() - t0).count());
  }

  gtk_init(&argc, &argv);
  tavro::shell::mark_main_thread();
  tavro::bench::SettingsOverHistory program;
  if (!program.failed.empty()) {
    std::fprintf(stderr, "%s\n", program.failed.c_str());
    return 1;
  }
  auto& state = program.state;
  WebKitWebView* view = program.view;
  tavro::shell::eval(view, kPageProbe);

  // Opening the tab; the first opening is printed apart (it also warms the file's pages).
  std::vector<double> sessions_ms, first_session_ms, list_ms;
  std::vector<double> open_cpu;
  Split open_split;
  for (int round = 0; round <= kRounds; ++round) {
    const double cpu0 = children_cpu_ms();
    const Json r = measure(view, "__bench.openTab()");
    open_cpu.push_back(children_cpu_ms() - cpu0);
    const double reference = time_ms([&] {
      if (!tavro::store::list_sessions(*state.history, 100, 0)) std::exit(1);
    });
    if (round == 0) {
      std::printf("first opening: sessions drawn in %.1f ms, first session's captions in %.1f ms (%d cards)\n",
                  r["sessions"].get<double>(), r["firstSession"].get<double>(), r["cards"].get<int>());
      continue;
    }
    sessions_ms.push_back(r["sessions"].get<double>());
    open_split.add(r);
    first_session_ms.push_back(r["firstSession"].get<double>());
    list_ms.push_back(reference);
  }
  const double open = median(sessions_ms), open_ref = median(list_ms);
  std::printf("opening the tab: sessions drawn in %.1f ms (median of %d, best %.1f), first session's captions in "
              "%.1f ms; the store's session list alone %.2f ms; the web process's CPU per opening %.0f ms\n",
              open, kRounds, *std::min_element(sessions_ms.begin(), sessions_ms.end()), median(first_session_ms),
              open_ref, median(open_cpu));
  open_split.print();

  // Searches: the common word is the goal's; a prefix and the rare word are printed.
  double common = 0, common_ref = 0;
  for (const std::string word : {"the", "wea", "zanzibar"}) {
    std::vector<double> asked, typed, store_ms, page_cpu;
    Split split;
    int rows = 0;
    for (int round = 0; round <= kRounds; ++round) {
      const double cpu0 = children_cpu_ms();
      const Json r = measure(view, "__bench.search(" + Json(word).dump() + ")");
      page_cpu.push_back(children_cpu_ms() - cpu0);
      const double reference = time_ms([&] {
        if (!tavro::store::search(*state.history, word, 200)) std::exit(1);
      });
      if (round == 0) continue;
      asked.push_back(r["asked"].get<double>());
      split.add(r);
      typed.push_back(r["typed"].get<double>());
      rows = r["rows"].get<int>();
      store_ms.push_back(reference);
    }
    std::printf("search '%s' (%d rows drawn): %.1f ms from the request (best %.1f), %.1f ms from the last "
                "keystroke; the store's search alone %.2f ms; the web process's CPU per search %.0f ms\n",
                word.c_str(), rows, median(asked), *std::min_element(asked.begin(), asked.end()), median(typed),
                median(store_ms), median(page_cpu));
    split.print();
    if (word == "the") common = median(asked), common_ref = median(store_ms);
  }
  if (argc > 3 && !tavro::shell::save_snapshot(view, argv[3])) std::fprintf(stderr, "no picture saved\n");

  using tavro::bench::amount;
  tavro::bench::report("history_tab.open", amount(open, "ms"), amount(open_ref, "ms store"), open / open_ref,
                       "<= 100 ms", open <= 100);
  tavro::bench::report("history_tab.search_common", amount(common, "ms"), amount(common_ref, "ms store"),
                       common / common_ref, "<= 60 ms (200 rows)", common <= 60);
  return 0;
}
