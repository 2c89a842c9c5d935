// One long session (200,000 captions by default) in the History tab of the settings window, in
// a real WebKit window over the program's own command table and store:
//   - opening the tab until the session, which the tab opens by itself, shows its first page of
//     captions (goal: under 100 ms; the store's read of that page is the reference);
//   - saving its export in every format through the page's command, to a file in Downloads:
//     how much the process's memory grows meanwhile (goal: under 50 MiB; the reference is the
//     growth of rendering the same export whole, as it was made before);
//   - the longest the main loop went without running, over all of it (goal: under 50 ms).
//
//   history_session_bench [captions]      Run it under an X server (tests/tools/with-xvfb).
// HISTORY_TAB_KEEP=DIR keeps the filled history in DIR for later runs of the same size.
#include <gtk/gtk.h>
#include <stdlib.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench_report.hpp"
#include "history_fill.hpp"
#include "settings_over_history.hpp"
#include "tavro/store/export.hpp"
#include "tavro/store/queries.hpp"
#include "tavro/testing/temp_dir.hpp"
#include "window_driving.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using tavro::Json;

using tavro::bench::median;

double status_mib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::atof(line.c_str() + std::string(field).size()) / 1024.0;
  return -1;
}
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The longest time the main loop went between two runs of a 5 ms timer.
struct StallWatch {
  Clock::time_point last = Clock::now();
  double worst_ms = 0;
  guint source = 0;
  StallWatch() {
    source = g_timeout_add(5, [](gpointer data) -> gboolean {
      auto* w = static_cast<StallWatch*>(data);
      const auto now = Clock::now();
      w->worst_ms = std::max(w->worst_ms, std::chrono::duration<double, std::milli>(now - w->last).count() - 5);
      w->last = now;
      return G_SOURCE_CONTINUE;
    }, this);
  }
  ~StallWatch() { g_source_remove(source); }
};

// Opens the tab and answers, from the page, the ms from the click to the first frame painted
// with the session's card, and to the first painted with its open first page of captions.
constexpr const char* kOpenTab = R"JS(
(() => {
  window.__r = undefined;
  window.__card = undefined;
  const list = document.getElementById('hist-list');
  document.querySelector('.tab[data-tab=general]').click();
  list.replaceChildren();
  const painted = (set) => requestAnimationFrame(() => setTimeout(() => set(performance.now() - t0), 0));
  const seen = new MutationObserver(() => {
    if (window.__card === undefined && list.querySelector('.sess')) {
      window.__card = null;
      painted((ms) => { window.__card = ms; });
    }
    if (!list.querySelector('.sess.open .cap-line')) return;
    seen.disconnect();
    painted((ms) => { window.__r = ms; });
  });
  seen.observe(list, { childList: true, subtree: true });
  const t0 = performance.now();
  document.querySelector('.tab[data-tab=history]').click();
  return 0;
})()
)JS";

}  // namespace

int main(int argc, char** argv) {
  const std::int64_t captions = argc > 1 ? std::atoll(argv[1]) : 200'000;
  if (captions < 1) {
    std::fprintf(stderr, "usage: history_session_bench [captions]\n");
    return 2;
  }
  constexpr int kRounds = 7;
  tavro::testing::ScopedDataDir data;
  tavro::testing::TempDir home;
  tavro::testing::ScopedEnv home_env("HOME", home.path().string());
  data.put("medicao-uso", "0");
  const std::string failed = tavro::bench::fill_or_copy_history(data.data() / "tavro.db", captions, captions,
                                                                tavro::app::now_epoch_ms(), ::getenv("HISTORY_TAB_KEEP"));
  if (!failed.empty()) {
    std::fprintf(stderr, "filling the history: %s\n", failed.c_str());
    return 1;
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
  auto sessions = tavro::store::list_sessions(*state.history, 1, 0);
  if (!sessions || sessions->size() != 1) return 1;
  const std::int64_t sid = sessions->front().id;

  // The reference first: each export's whole text at once, as it was made before, on this
  // thread (which holds the main loop meanwhile, so before the loop is watched).
  const std::vector<std::string> formats = {"srt", "txt", "md", "csv"};
  std::vector<double> whole_growth;
  for (const auto& fmt : formats) {
    const double base = status_mib("VmRSS:");
    reset_peak();
    if (!tavro::store::export_session(*state.history, sid, fmt)) return 1;
    whole_growth.push_back(status_mib("VmHWM:") - base);
  }

  StallWatch stalls;
  std::vector<double> open_ms, card_ms, page_ms;
  for (int round = 0; round <= kRounds; ++round) {
    tavro::shell::eval(view, kOpenTab);
    std::optional<std::string> r;
    tavro::shell::spin_until([&] { return (r = tavro::shell::eval(view, "String(window.__r)")) && *r != "undefined"; },
                             60s);
    const auto t0 = Clock::now();
    if (!tavro::store::list_captures(*state.history, sid, 200, 0)) return 1;
    const double reference = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (!r || *r == "undefined") {
      std::fprintf(stderr, "the session's captions were not shown\n");
      return 1;
    }
    if (round == 0) continue;
    open_ms.push_back(std::atof(r->c_str()));
    card_ms.push_back(std::atof(tavro::shell::eval(view, "String(window.__card)").value_or("0").c_str()));
    page_ms.push_back(reference);
  }
  const double open = median(open_ms), card = median(card_ms), page = median(page_ms);
  std::printf("opening the tab on a session of %lld captions: first page shown in %.1f ms (median of %d), its "
              "card before it in %.1f ms; the store's page alone %.2f ms\n",
              static_cast<long long>(captions), open, kRounds, card, page);

  double worst_growth = 0, worst_whole = 0, exporting_s = 0;
  for (std::size_t i = 0; i < formats.size(); ++i) {
    const std::string& fmt = formats[i];
    const double whole = whole_growth[i];
    const double base = status_mib("VmRSS:");
    reset_peak();
    std::atomic<bool> done{false};
    std::optional<std::string> saved;
    const auto t0 = Clock::now();
    tavro::commands::dispatch_command(program.context, "history_export_save",
                                      tavro::commands::InvokeBody(Json{{"sessionId", sid}, {"fmt", fmt}}), "settings",
                                      [&](tavro::Result<Json, std::string> r) {
                                        saved = r ? r->value("name", std::string("?")) : "error: " + r.error();
                                        done = true;
                                      });
    tavro::shell::spin_until([&] { return done.load(); }, 600s);
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    exporting_s += seconds;
    const double growth = status_mib("VmHWM:") - base;
    std::printf("export %s: saved as %s in %.2f s; memory grew %.1f MiB (the whole text at once: %.1f MiB)\n",
                fmt.c_str(), saved.value_or("nothing").c_str(), seconds, growth, whole);
    if (!saved || saved->rfind("error", 0) == 0) return 1;
    worst_growth = std::max(worst_growth, growth);
    worst_whole = std::max(worst_whole, whole);
  }
  const double worst = stalls.worst_ms;
  // The reference: the longest stall while the program idles as long, on this machine now.
  double idle = 0;
  {
    StallWatch quiet;
    tavro::shell::spin_until([] { return false; }, std::chrono::milliseconds(static_cast<int>(exporting_s * 1000) + 2000));
    idle = quiet.worst_ms;
  }
  std::printf("longest main-loop stall over the openings and the exports: %.1f ms (idling as long: %.1f ms)\n",
              worst, idle);

  using tavro::bench::amount;
  tavro::bench::report("history_session.first_page", amount(open, "ms"), amount(card, "ms its card"), open / card,
                       "< 100 ms", open < 100);
  tavro::bench::report("history_session.export_memory", amount(worst_growth, "MiB"),
                       amount(worst_whole, "MiB whole text"), worst_growth / worst_whole, "< 50 MiB (every format)",
                       worst_growth < 50);
  tavro::bench::report("history_session.main_loop_stall", amount(worst, "ms"), amount(idle, "ms idle"),
                       worst / idle, "< 50 ms", worst < 50);
  return 0;
}
