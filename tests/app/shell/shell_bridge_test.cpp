// The page bridge with real WebKit windows on a private X server: commands reach the
// dispatcher with their window's label and answer the page's promise, events reach the
// page's listeners, the page's policy blocks injected inline scripts, navigation off the
// application origin is refused, and the settings window's close only hides it.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <cstdlib>
#include <string>

#include "gtk/app.hpp"
#include "gtk/web_window.hpp"
#include "window_driving.hpp"
#include "tavro/app/pipeline_config.hpp"
#include "tavro/commands/context.hpp"
#include "tavro/commands/dispatcher.hpp"
#include "tavro/core/diag.hpp"
#include "tavro/core/event_sink.hpp"
#include "tavro/shell/shell.hpp"
#include "tavro/testing/temp_dir.hpp"
#include "tavro/tutor/catalog.hpp"

namespace tavro::shell {
namespace {

using namespace std::chrono_literals;

// Once the tutor is on the screen: its 860 px, or as much as the work area holds with the
// frame a window manager gave it (the test screen is 800 px tall).
// A window manager tells the frame once the window is up, and the window is fitted again
// then: a loaded machine takes its time, so the size is waited for.
// A tiling window manager gives the tutor window a tile of its own size instead.
bool tiling_desktop() {
  const char* desktop = std::getenv("TAVRO_DESKTOP");
  return desktop && std::string(desktop) == "i3";
}

void expect_tutor_size(GtkWindow* win) {
  ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(win)); }, kPatience));
  if (tiling_desktop()) return;
  int w = 0, h = 0, want_h = 0;
  const auto fitted = [&] {
    gdk_display_sync(gdk_display_get_default());
    gtk_window_get_size(win, &w, &h);
    GdkRectangle outer{}, area{};
    gdk_window_get_frame_extents(gtk_widget_get_window(GTK_WIDGET(win)), &outer);
    gdk_monitor_get_workarea(gdk_display_get_monitor(gdk_display_get_default(), 0), &area);
    want_h = std::min(860, area.height - (outer.height - h));
    return w == 760 && h == want_h;
  };
  spin_until(fitted, kPatience);
  EXPECT_EQ(w, 760);
  EXPECT_EQ(h, want_h);
}

class ShellBridgeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    gtk_init(nullptr, nullptr);
    mark_main_thread();
  }

  ShellBridgeTest() {
    shell.set_dispatcher([this](std::string cmd, Json args, std::string label, CommandReply reply) {
      {
        std::lock_guard lock(mutex);
        calls.insert(label + " " + cmd);
      }
      if (cmd == "echo") {
        reply(args);
      } else if (cmd == "ui_ready") {
        reply(Json(nullptr));
      } else {
        reply(fail("sem comando " + cmd));
      }
    });
  }

  bool called(const std::string& what) {
    std::lock_guard lock(mutex);
    return calls.count(what) > 0;
  }
  std::string poll_global(WebKitWebView* view, const std::string& name) {
    std::string value;
    spin_until(
        [&] {
          value = eval(view, "String(window." + name + ")").value_or("");
          return value != "undefined";
        },
        kPatience);
    return value;
  }

  tavro::testing::ScopedDataDir data;
  Shell shell;
  std::mutex mutex;
  std::set<std::string> calls;
};

TEST_F(ShellBridgeTest, PagesCallCommandsAndHearEvents) {
  ASSERT_NE(g_getenv("DISPLAY"), nullptr) << "run through tests/tools/with-xvfb";
  ASSERT_TRUE(shell.create_window(overlay_window_spec()));
  ASSERT_TRUE(shell.create_window(settings_window_spec()));
  ASSERT_TRUE(spin_until([&] { return called("overlay ui_ready") && called("settings ui_ready"); }, kPatience));

  WebKitWebView* view = ShellAccess::view(shell, "settings");
  // Commands resolve with their value and reject with the plain text.
  eval(view,
       "window.__TAVRO__.core.invoke('echo', {a: [1, 'é']}).then(v => window.__echo = JSON.stringify(v));"
       "window.__TAVRO__.core.invoke('nada').catch(e => window.__err = (typeof e) + ':' + e); 0");
  EXPECT_EQ(poll_global(view, "__echo"), R"({"a":[1,"é"]})");
  EXPECT_EQ(poll_global(view, "__err"), "string:sem comando nada");

  // Events reach every listener with {event, payload}; an unlisten stops them.
  eval(view,
       "window.__got = [];"
       "window.__TAVRO__.event.listen('test:ping', e => window.__got.push(e.event + '=' + JSON.stringify(e.payload)))"
       ".then(un => { window.__un = un; window.__ready = 1; }); 0");
  ASSERT_EQ(poll_global(view, "__ready"), "1");
  shell.emit("test:ping", Json{{"text", "linha \u2028 <b>"}});
  EXPECT_TRUE(spin_until([&] { return eval(view, "window.__got.length").value_or("") == "1"; }, kPatience));
  EXPECT_EQ(eval(view, "window.__got[0]").value_or(""), "test:ping={\"text\":\"linha \u2028 <b>\"}");
  eval(view, "window.__un(); 0");
  // An event goes to the page as it is sent, so the page runs it before the next script.
  shell.emit("test:ping", Json(1));
  EXPECT_EQ(eval(view, "window.__got.length").value_or(""), "1");

  // The page's policy carries its script hash, so an inserted inline script does not run
  // (one that may run does so as it is inserted).
  EXPECT_EQ(eval(view,
                 "var s = document.createElement('script'); s.textContent = 'window.__inline = 1';"
                 "document.body.appendChild(s); String(window.__inline)")
                .value_or(""),
            "undefined");

  // Navigation away from the application origin is refused: once it has been decided, the
  // page is still the application's.
  std::vector<std::string> lines;
  set_diag_sink([&](std::string_view l) { lines.emplace_back(l); });
  const auto uri = [&] { return std::string(webkit_web_view_get_uri(view)); };
  eval(view, "location.href = 'https://example.invalid/'; 0");
  EXPECT_TRUE(spin_until([&] {
    return std::ranges::count(lines, std::string("[overlay] navegação para fora do app recusada")) > 0 ||
           uri().rfind("tavro-app://app/", 0) != 0;
  }, kPatience));
  set_diag_sink({});
  EXPECT_EQ(uri().rfind("tavro-app://app/", 0), 0u) << uri();
}

// A message nested far past any real one is answered as invalid without reaching the
// dispatcher, and a window that shows a page of another origin hears no events.
TEST_F(ShellBridgeTest, HostileMessagesAreRefusedAndForeignPagesHearNoEvents) {
  ASSERT_TRUE(shell.create_window(settings_window_spec()));
  ASSERT_TRUE(spin_until([&] { return called("settings ui_ready"); }, kPatience));
  WebKitWebView* view = ShellAccess::view(shell, "settings");

  eval(view,
       "var n = 100000; var text = '{\"kind\":\"invoke\",\"cmd\":\"echo\",\"args\":' +"
       " '['.repeat(n) + ']'.repeat(n) + '}';"
       "window.webkit.messageHandlers.tavro.postMessage(text).then(r => window.__deep = r); 0");
  EXPECT_EQ(poll_global(view, "__deep"), R"({"ok":false,"error":"mensagem inválida: JSON aninhado além de 256 níveis"})");
  EXPECT_FALSE(called("settings echo"));

  eval(view, "location.href = 'about:blank'; 0");
  ASSERT_TRUE(spin_until([&] { return std::string(webkit_web_view_get_uri(view)) == "about:blank"; }, kPatience));
  // Whether or not the bridge was injected there, nothing is handed to that page.
  eval(view,
       "if (window.__TAVRO__) window.__TAVRO__.event.listen('test:ping', e => { window.__heard = e.event; });"
       "else window.__TAVRO__ = {__emit: function (name) { window.__heard = name; }}; 0");
  // An event goes to the page as it is sent, so it would have run before the next script.
  shell.emit("test:ping", Json(1));
  EXPECT_EQ(eval(view, "String(window.__heard)").value_or(""), "undefined");
}

TEST_F(ShellBridgeTest, SettingsCloseHidesAndWindowOperationsAreChecked) {
  ASSERT_TRUE(shell.create_window(settings_window_spec()));
  ASSERT_TRUE(spin_until([&] { return called("settings ui_ready"); }, kPatience));
  WebKitWebView* view = ShellAccess::view(shell, "settings");

  eval(view, "window.__TAVRO__.window.close().then(() => window.__closed = 1); 0");
  EXPECT_EQ(poll_global(view, "__closed"), "1");
  EXPECT_TRUE(shell.has_window("settings"));
  EXPECT_FALSE(shell.window_visible("settings"));
  shell.show_window("settings", true, true);
  EXPECT_TRUE(shell.window_visible("settings"));

  // A window outside the capability may run commands but no window operation.
  WindowSpec other = settings_window_spec();
  other.label = "snipx";
  other.close_hides = false;
  ASSERT_TRUE(shell.create_window(other));
  ASSERT_TRUE(spin_until([&] { return called("snipx ui_ready"); }, kPatience));
  WebKitWebView* snipx = ShellAccess::view(shell, "snipx");
  eval(snipx, "window.__TAVRO__.window.close().catch(e => window.__denied = e); 0");
  EXPECT_EQ(poll_global(snipx, "__denied"), "Command window.close not allowed by ACL");
  EXPECT_TRUE(shell.window_visible("snipx"));
}

// The tutor window opens once at its declared size and is only brought forward afterwards;
// the tray's tutor item refuses while the tutor is switched off.
TEST_F(ShellBridgeTest, TutorWindowOpensOnceAndTrayItemFollowsTheSwitch) {
  App app(shell);
  std::vector<std::string> lines;
  set_diag_sink([&](std::string_view l) { lines.emplace_back(l); });

  {
    tavro::testing::ScopedEnv off("TAVRO_TUTOR", std::nullopt);
    app.on_tray_menu_event("open-tutor");
    EXPECT_FALSE(shell.has_window("tutor"));
  }
  ASSERT_TRUE(app.open_tutor_window());
  ASSERT_TRUE(shell.has_window("tutor"));
  ASSERT_TRUE(spin_until([&] { return shell.window_visible("tutor"); }, kPatience));
  shell.hide_window("tutor");
  {
    tavro::testing::ScopedEnv on("TAVRO_TUTOR", std::string("1"));
    app.on_tray_menu_event("open-tutor");
  }
  EXPECT_TRUE(shell.window_visible("tutor"));
  set_diag_sink({});
  EXPECT_EQ(lines, (std::vector<std::string>{"[tray] Modo Professor desabilitado nesta build"}));

  expect_tutor_size(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(ShellAccess::view(shell, "tutor")))));
}

// The command table over a real App, wired as the program wires it.
struct AppCommands {
  explicit AppCommands(Shell& shell)
      : app(shell), state(app::load_pipeline_config(), nullptr, sink, app), pipeline(state, app::default_pipeline_parts()),
        ctx(state, pipeline) {}
  App app;
  RecordingSink sink;
  app::AppState state;
  app::Pipeline pipeline;
  commands::CommandContext ctx;
};

// The tutor window from the page command, through the command table: refused unless the
// switch is exactly "1", then opened at its size (as much as the screen holds), never smaller
// than its minimum.
TEST_F(ShellBridgeTest, TutorWindowCommandFollowsTheSwitch) {
  AppCommands wired(shell);
  commands::CommandContext& ctx = wired.ctx;
  auto open = [&] {
    std::optional<Result<Json, std::string>> out;
    commands::dispatch_command(ctx, "tutor_open_window", commands::InvokeBody(Json::object()), "settings",
                               [&](Result<Json, std::string> r) { out = std::move(r); });
    EXPECT_TRUE(out.has_value());
    return out.value_or(fail(std::string("no answer")));
  };

  for (std::optional<std::string> value : {std::optional<std::string>(), std::optional<std::string>("0"),
                                           std::optional<std::string>("true"), std::optional<std::string>("1 ")}) {
    tavro::testing::ScopedEnv env("TAVRO_TUTOR", value);
    EXPECT_EQ(open().error(), "Modo Professor nao esta disponivel nesta versao") << value.value_or("(unset)");
    EXPECT_FALSE(shell.has_window("tutor"));
  }

  tavro::testing::ScopedEnv on("TAVRO_TUTOR", std::string("1"));
  auto opened = open();
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_TRUE(opened->is_null());
  ASSERT_TRUE(spin_until([&] { return shell.window_visible("tutor"); }, kPatience));
  GtkWindow* win = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(ShellAccess::view(shell, "tutor"))));
  EXPECT_STREQ(gtk_window_get_title(win), "Tavro — Professor");
  expect_tutor_size(win);
  // Never below its least size (a tiling window manager sizes it itself).
  if (!tiling_desktop()) {
    int w = 0, h = 0;
    gtk_window_resize(win, 200, 200);
    spin_until([&] {
      gtk_window_get_size(win, &w, &h);
      return w != 760;
    }, kPatience);
    EXPECT_EQ(w, 420);
    EXPECT_EQ(h, 240);
  }

  // A second open brings the same window forward.
  ASSERT_TRUE(open().ok());
  EXPECT_EQ(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(ShellAccess::view(shell, "tutor")))), win);
}

// Sent while the tutor's lane is busy, the command runs there once that work ends, and its
// answer still waits for the window: it is the main loop's result, not a hopeful success.
TEST_F(ShellBridgeTest, TutorWindowCommandQueuedBehindSerialWorkAnswersTheWindowsOutcome) {
  AppCommands wired(shell);
  commands::CommandContext& ctx = wired.ctx;
  tavro::testing::ScopedEnv on("TAVRO_TUTOR", std::string("1"));

  std::promise<void> release;
  commands::SerialRunner& lane = ctx.lane(commands::Lane::Tutor);
  lane.post([gate = release.get_future().share()] { gate.wait(); });
  struct Outcome {
    bool ok;
    bool window_there;
  };
  auto answer = std::make_shared<std::promise<Outcome>>();
  commands::dispatch_command(ctx, "tutor_open_window", commands::InvokeBody(Json::object()), "settings",
                             [this, answer](Result<Json, std::string> r) {
                               answer->set_value({r.ok(), shell.has_window("tutor")});
                             });
  release.set_value();
  auto outcome = answer->get_future();
  // This thread holds the main loop, so no answer can come while it only waits.
  EXPECT_EQ(outcome.wait_for(1s), std::future_status::timeout);
  ASSERT_TRUE(spin_until([&] { return outcome.wait_for(0s) == std::future_status::ready; }, kPatience));
  const Outcome got = outcome.get();
  EXPECT_TRUE(got.ok);
  EXPECT_TRUE(got.window_there);
  lane.wait_idle();
}

// The tutor window's page with the tutor's lists answered from the built-in content: a returning
// learner lands on the catalogue, and every picture it shows, in the catalogue and on the theme
// screen, loads from the asset table under the page's policy. The window is kept as a PNG in
// the build's test-artefacts folder to look at.
TEST_F(ShellBridgeTest, TutorPageShowsTheCatalogueWithItsPictures) {
  ASSERT_NE(g_getenv("DISPLAY"), nullptr) << "run through tests/tools/with-xvfb";
  Json moods = Json::array();
  for (const auto& m : tutor::moods()) {
    std::string traits;
    for (const auto& t : m.traits) traits += (traits.empty() ? "" : " \u00b7 ") + t;
    moods.push_back({{"id", m.id}, {"name", m.name}, {"photo", m.photo}, {"mood", traits}, {"sample", ""}});
  }
  Json themes = Json::array();
  for (const auto& t : tutor::themes())
    themes.push_back({{"id", t.id}, {"title", t.title}, {"category", t.category}, {"cefr_level", t.cefr_level},
                      {"objective", t.objective}, {"setup", Json::array()}});
  shell.set_dispatcher([&](std::string cmd, Json, std::string label, CommandReply reply) {
    {
      std::lock_guard lock(mutex);
      calls.insert(label + " " + cmd);
    }
    if (cmd == "tutor_list_moods") reply(moods);
    else if (cmd == "tutor_list_themes") reply(themes);
    else if (cmd == "tutor_model_ready" || cmd == "tutor_voice_ready") reply(Json(true));
    else reply(Json(nullptr));
  });
  tavro::testing::ScopedEnv on("TAVRO_TUTOR", std::string("1"));
  App app(shell);
  ASSERT_TRUE(app.open_tutor_window());
  WebKitWebView* view = ShellAccess::view(shell, "tutor");
  ASSERT_TRUE(spin_until([&] { return called("tutor tutor_model_ready"); }, kPatience));

  // A stored learner, then a reload: the page starts on the catalogue.
  eval(view,
       "localStorage.setItem('tavro-tutor-profile', JSON.stringify({v: 3, name: 'Ana', l1: 'pt-BR', target: 'en',"
       " interests: null, levels: {en: 'B1'}})); location.reload(); 0");
  std::string shown;
  spin_until(
      [&] {
        shown = eval(view, "String(document.querySelector('[data-screen].active')?.dataset.screen)").value_or("?");
        return shown == "catalog";
      },
      kPatience);
  ASSERT_EQ(shown, "catalog");
  const std::string loaded =
      "(async () => {"
      "  const wait = (ms) => new Promise((r) => setTimeout(r, ms));"
      "  for (let i = 0; i < 200 && document.querySelectorAll('#theme-grid img').length < 11; i++) await wait(25);"
      "  const size = (src) => new Promise((r) => { const i = new Image();"
      "    i.onload = () => r(i.naturalWidth + 'x' + i.naturalHeight); i.onerror = () => r('broken'); i.src = src; });"
      "  const urls = [...document.querySelectorAll('img')].map((i) => i.src);"
      "  for (const p of document.querySelectorAll('#teacher-grid .portrait'))"
      "    urls.push(/url\\(\"?([^\")]+)/.exec(getComputedStyle(p).backgroundImage)[1]);"
      "  const sizes = await Promise.all(urls.map(size));"
      "  window.__pictures = document.querySelector('[data-screen].active').dataset.screen + ' '"
      "    + urls.length + ' ' + [...new Set(sizes)].sort().join(',');"
      "})(); 0";
  eval(view, loaded);
  EXPECT_EQ(poll_global(view, "__pictures"), "catalog 17 256x256,320x320,480x360");

  EXPECT_TRUE(save_snapshot(view, std::filesystem::path(TAVRO_BINARY_DIR) / "test-artefacts" / "tutor-catalogue.png"));
}

}  // namespace
}  // namespace tavro::shell
