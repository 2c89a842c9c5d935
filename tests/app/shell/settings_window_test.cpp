// The settings window as the program shows it: the embedded page in a real WebKit window,
// the program's own command table behind the bridge, the data folder on disk. Opening a tab
// through `abrir_ajustes`, the interface language from LANG and from the page's own choice,
// a Whisper model chosen on the page being the one the next pipeline start loads, stored
// captions found in the History tab, and exports saved in the Downloads folder.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include <cstdlib>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gtk/app.hpp"
#include "gtk/web_window.hpp"
#include "window_driving.hpp"
#include "tavro/app/app_state.hpp"
#include "tavro/app/pipeline.hpp"
#include "tavro/app/pipeline_config.hpp"
#include "tavro/app/preferences.hpp"
#include "tavro/commands/context.hpp"
#include "tavro/commands/dispatcher.hpp"
#include "tavro/shell/shell.hpp"
#include "tavro/store/writes.hpp"
#include "tavro/testing/model_files.hpp"
#include "tavro/testing/temp_dir.hpp"

namespace tavro::shell {
namespace {

using namespace std::chrono_literals;

// Stands in for the worker: remembers which model file each start was handed and runs until
// it is stopped, so no sound server or recogniser is needed.
class RecordingPipeline : public app::Pipeline {
 public:
  using app::Pipeline::Pipeline;
  ~RecordingPipeline() override { stop(); }
  std::vector<std::string> started() {
    std::lock_guard lock(mutex_);
    return started_;
  }

 protected:
  app::WorkerEnd run_worker(app::PipelineJob& job) override {
    {
      std::lock_guard lock(mutex_);
      started_.push_back(job.model_path.filename().string());
    }
    while (!job.stop->load()) std::this_thread::sleep_for(5ms);
    return app::WorkerEnd::Stopped;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> started_;
};

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class SettingsWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The web context is made once per process, with the first window: LANG must be set first.
    ::setenv("LANG", "es_ES.UTF-8", 1);
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    gtk_init(nullptr, nullptr);
    mark_main_thread();
  }

  SettingsWindowTest() {
    // Two models on disk, the smaller one active; usage reports stay off.
    data.put("ggml-tiny.bin", testing::whisper_model_bytes(0));
    data.put("ggml-base.bin", testing::whisper_model_bytes(1));
    data.put(".active", "ggml-tiny.bin");
    data.put("medicao-uso", "0");
    for (const char* v : {"WHISPER_MODEL_ID", "SOURCE", "WHISPER_LANG", "MT_PROVIDER", "MT_MODEL", "LANG_TO"}) ::unsetenv(v);
    state.emplace(app::load_pipeline_config(), app::open_history(), shell, app);
    pipeline.emplace(*state, app::default_pipeline_parts());
    context.emplace(*state, *pipeline);
    shell.set_dispatcher([this](std::string cmd, Json args, std::string label, CommandReply reply) {
      commands::dispatch_command(*context, cmd, commands::InvokeBody(std::move(args)), label, std::move(reply));
    });
    for (const auto& spec : {overlay_window_spec(), settings_window_spec()}) {
      auto made = shell.create_window(spec);
      EXPECT_TRUE(made.ok()) << made.error();
    }
  }

  WebKitWebView* view(const std::string& label) { return ShellAccess::view(shell, label); }
  std::string js(const std::string& label, const std::string& script) { return eval(view(label), script).value_or("<no value>"); }
  // Polls a page expression until it reads `expected`; answers what it read last.
  std::string wait_for(const std::string& label, const std::string& script, const std::string& expected,
                       std::chrono::milliseconds limit = kPatience) {
    std::string last;
    spin_until(
        [&] {
          last = js(label, script);
          return last == expected;
        },
        limit);
    return last;
  }
  // The settings page has drawn its last refresh step.
  void wait_settings_loaded() {
    ASSERT_EQ(wait_for("settings", "String(document.querySelectorAll('#whisper-list .model').length > 0 && "
                                   "document.querySelectorAll('#checklist .row').length > 0)",
                       "true"),
              "true");
  }
  std::string shown_tab() {
    return js("settings", "Array.from(document.querySelectorAll('section.pane')).filter(s => !s.hidden).map(s => s.id).join()");
  }

  tavro::testing::ScopedDataDir data;
  Shell shell;
  App app{shell};
  std::optional<app::AppState> state;
  std::optional<RecordingPipeline> pipeline;
  std::optional<commands::CommandContext> context;
};

TEST_F(SettingsWindowTest, OpensOnTheAskedTabSpeaksTheChosenLanguageAndItsModelIsTheNextStarts) {
  wait_settings_loaded();

  // LANG decides the first load's language, and the page hands it to the native side.
  EXPECT_EQ(js("settings", "document.querySelector('.tab[data-tab=general]').textContent"), "Inicio");
  EXPECT_EQ(wait_for("settings", "document.getElementById('pipe-word').textContent", "En pausa"), "En pausa");
  EXPECT_TRUE(spin_until([] { return app::ui_lang() == "es"; }, kPatience)) << app::ui_lang();

  // abrir_ajustes from another window brings the hidden settings window back on that tab.
  gtk_widget_hide(GTK_WIDGET(ShellAccess::window(shell, "settings")));
  js("overlay", "window.__TAVRO__.core.invoke('abrir_ajustes', {aba: 'audio'}); 0");
  EXPECT_TRUE(spin_until([&] { return gtk_widget_get_visible(GTK_WIDGET(ShellAccess::window(shell, "settings"))); }, kPatience));
  EXPECT_EQ(wait_for("settings", "Array.from(document.querySelectorAll('section.pane')).filter(s => !s.hidden).map(s => s.id).join()",
                     "tab-audio"),
            "tab-audio");

  // The page's own language choice reloads it in that language and the tray follows.
  js("settings", "localStorage.setItem('tavro-ui-lang', 'en'); location.reload(); 0");
  EXPECT_EQ(wait_for("settings", "String(document.querySelector('.tab[data-tab=general]') && "
                                 "document.querySelector('.tab[data-tab=general]').textContent)",
                     "Home"),
            "Home");
  wait_settings_loaded();
  EXPECT_TRUE(spin_until([] { return app::ui_lang() == "en"; }, kPatience)) << app::ui_lang();
  EXPECT_EQ(shown_tab(), "tab-audio");

  // Choosing Whisper Base on the page stores it; the next start loads that file.
  const std::string base_row =
      "Array.from(document.querySelectorAll('#whisper-list .model')).find(r => "
      "r.querySelector('.model-name').textContent === 'Whisper Base')";
  ASSERT_EQ(js("settings", base_row + ".querySelector('.model-foot button').textContent"), "Activate");
  js("settings", base_row + ".querySelector('.model-foot button').click(); 0");
  EXPECT_EQ(wait_for("settings", base_row + ".querySelector('.model-foot').textContent", "— in use —"), "— in use —");
  EXPECT_EQ(read_file(data.data() / ".active"), "ggml-base.bin");
  EXPECT_EQ(js("settings", "String(document.getElementById('confirm').hidden)"), "true") << "stopped: no restart offer";

  js("settings", "document.getElementById('pipe-btn').click(); 0");
  EXPECT_TRUE(spin_until([&] { return !pipeline->started().empty(); }, kPatience));
  EXPECT_EQ(pipeline->started(), std::vector<std::string>{"ggml-base.bin"});
  EXPECT_EQ(wait_for("settings", "document.getElementById('pipe-word').textContent", "Listening"), "Listening");
  pipeline->stop();
}

// Captions written to the program's history database through the same store calls a pipeline
// run makes show in the History tab, and a search typed on the page finds them.
TEST_F(SettingsWindowTest, StoredCaptionsShowInHistoryAndASearchFindsThem) {
  wait_settings_loaded();
  ASSERT_TRUE(state->history);
  const auto now = app::now_epoch_ms();
  auto session = store::open_session(*state->history, now - 90000, "en", "pt");
  ASSERT_TRUE(session.ok()) << session.error();
  std::int64_t at = now - 60000;
  for (const auto& [original, translated] : std::vector<std::pair<std::string, std::string>>{
           {"The <b>quarterly</b> roadmap", "O roteiro <b>trimestral</b>"}, {"See you tomorrow", "Até amanhã"}}) {
    store::NewCapture c{*session, "audio", original, translated, "en", "pt", "tavro-cloud", at += 10000};
    ASSERT_TRUE(store::save_caption(*state->history, c).ok());
  }
  ASSERT_TRUE(store::close_session(*state->history, *session, now).ok());

  js("settings", "document.querySelector('.tab[data-tab=history]').click(); 0");
  const std::string meta = "String(document.querySelector('.sess.open .sess-meta') && document.querySelector('.sess.open .sess-meta').textContent)";
  EXPECT_TRUE(spin_until([&] { return js("settings", meta).find(" · 1 min · 2 subtítulos") != std::string::npos; }, kPatience)) << js("settings", meta);
  EXPECT_EQ(wait_for("settings", "Array.from(document.querySelectorAll('.sess.open .cap-tr')).map(n => n.textContent).join('|')",
                     "O roteiro <b>trimestral</b>|Até amanhã"),
            "O roteiro <b>trimestral</b>|Até amanhã");

  js("settings", "const box = document.getElementById('hist-search'); box.value = 'quarterly'; box.dispatchEvent(new Event('input')); 0");
  EXPECT_EQ(wait_for("settings", "Array.from(document.querySelectorAll('#hist-list .cap-orig')).map(n => n.textContent).join('|') + ':' + document.querySelectorAll('.sess').length",
                     "The <b>quarterly</b> roadmap:0"),
            "The <b>quarterly</b> roadmap:0");
}

// A file the page offers is saved in the Downloads folder under its own name, a second one
// under a numbered name, and the page names each saved file in a toast.
TEST_F(SettingsWindowTest, ExportsAreSavedInDownloadsWithoutReplacingAFile) {
  wait_settings_loaded();
  tavro::testing::TempDir home;
  const std::string old_home = ::getenv("HOME") ? ::getenv("HOME") : "";
  ::setenv("HOME", home.path().c_str(), 1);
  const auto downloads = home.path() / "Downloads";
  const std::vector<std::pair<std::string, std::string>> saves = {
      {"tavro-sessao-4.txt", "primeira <b>linha</b>\n"}, {"tavro-sessao-4 (2).txt", "segunda\n"}};
  for (const auto& [file, text] : saves) {
    // A file the page offers as its own blob address, which the shell's download handler saves.
    js("settings", "(() => { const a = document.createElement('a'); a.href = URL.createObjectURL(new Blob([" +
                       Json(text).dump() +
                       "], {type: 'text/plain;charset=utf-8'})); a.download = 'tavro-sessao-4.txt'; a.hidden = true; "
                       "document.body.append(a); a.click(); a.remove(); return 0; })()");
    EXPECT_TRUE(spin_until([&] { return std::filesystem::exists(downloads / file) && read_file(downloads / file) == text; }, kPatience)) << file;
    const std::string toast = "Guardado en Descargas: " + file;
    EXPECT_EQ(wait_for("settings",
                       "String(Array.from(document.querySelectorAll('#toasts .toast')).some(n => n.textContent === " +
                           Json(toast).dump() + "))",
                       "true"),
              "true")
        << toast;
  }
  ::setenv("HOME", old_home.c_str(), 1);
}

// A right-click on a page offers no browser menu (back, forward, stop, reload); one on a text
// field keeps its own copy and paste. The menu the program lets through is recorded here, then
// shown and closed.
TEST_F(SettingsWindowTest, ARightClickOffersNoBrowserMenuButATextFieldKeepsItsEditing) {
  wait_settings_loaded();
  WebKitWebView* settings = view("settings");
  struct Menus {
    std::vector<std::vector<int>> seen;
  } menus;
  const gulong recorder = g_signal_connect_after(
      settings, "context-menu",
      G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer data) -> gboolean {
        std::vector<int> actions;
        for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next)
          actions.push_back(webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(l->data)));
        static_cast<Menus*>(data)->seen.push_back(actions);
        return FALSE;
      }),
      &menus);
  // The overlay, kept above, may float over the field on a tiling desktop.
  shell.hide_window("overlay");
  gtk_window_present(ShellAccess::window(shell, "settings"));
  js("settings", "document.querySelector('.tab[data-tab=history]').click(); 0");
  ASSERT_EQ(wait_for("settings", "String(!document.getElementById('hist-search').closest('[hidden]'))", "true"), "true");
  ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(settings)); }, kPatience));
  // Where a page point lies on the screen, once the window manager has put the window down.
  const auto screen_point = [&](const std::string& selector) {
    const std::string rect = "(() => { const r = document.querySelector('" + selector +
                             "').getBoundingClientRect(); return Math.round(r.left + 12) + ' ' + Math.round(r.top + r.height / 2); })()";
    std::istringstream in(js("settings", rect));
    int x = 0, y = 0;
    in >> x >> y;
    int ox = 0, oy = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(settings)), &ox, &oy);
    return std::to_string(ox + x) + " " + std::to_string(oy + y);
  };
  // The page first, then the field: a menu for the page would be recorded before the field's.
  // The clicks stand a second apart in the server's time, so no toolkit takes them for one
  // double click.
  ASSERT_EQ(std::system(("xdotool mousemove " + screen_point("#tab-history .section-title") +
                         " click 3 sleep 1 mousemove " + screen_point("#hist-search") + " click 3")
                            .c_str()),
            0);
  EXPECT_TRUE(spin_until([&] { return !menus.seen.empty(); }, kPatience));
  EXPECT_EQ(std::system("xdotool key Escape"), 0);
  g_signal_handler_disconnect(settings, recorder);
  ASSERT_EQ(menus.seen.size(), 1u) << "the page itself offered a menu";
  const auto& field = menus.seen[0];
  const auto has = [&](WebKitContextMenuAction a) { return std::find(field.begin(), field.end(), a) != field.end(); };
  EXPECT_TRUE(has(WEBKIT_CONTEXT_MENU_ACTION_PASTE));
  EXPECT_TRUE(has(WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL));
  for (auto browser : {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
                       WEBKIT_CONTEXT_MENU_ACTION_STOP, WEBKIT_CONTEXT_MENU_ACTION_RELOAD})
    EXPECT_FALSE(has(browser)) << browser;
}

// Not a check: with TAVRO_SHOT_DIR set, keeps pictures of the screens to look at in the
// language TAVRO_SHOT_LANG names (pt-BR, en or es): Home paused with the checklist of an
// Ollama in force that does not answer, the Audio, Translation and Vision tabs, the overlay
// ready to start, and the tutor signed out.
TEST_F(SettingsWindowTest, ScreensToLookAt) {
  const char* dir = std::getenv("TAVRO_SHOT_DIR");
  if (!dir || !*dir) GTEST_SKIP() << "TAVRO_SHOT_DIR not set";
  const char* lang_env = std::getenv("TAVRO_SHOT_LANG");
  const std::string lang = lang_env && *lang_env ? lang_env : "pt-BR";
  ::setenv("MT_PROVIDER", "ollama", 1);
  wait_settings_loaded();
  js("settings", "localStorage.setItem('tavro-ui-lang', " + Json(lang).dump() + "); location.reload(); 0");
  spin_until([] { return false; }, 1000ms);
  wait_settings_loaded();
  js("overlay", "localStorage.setItem('tavro-ui-lang', " + Json(lang).dump() + "); 0");
  ASSERT_TRUE(pipeline->start(false).ok());
  pipeline->toggle_pause();
  shell.emit("overlay:status", Json{{"status", "pronto — inicie em Settings"}});
  GdkRectangle screen{};
  gdk_monitor_get_geometry(gdk_display_get_monitor(gdk_display_get_default(), 0), &screen);
  const auto keep = [&](const std::string& name) {
    spin_until([] { return false; }, 1500ms);  // the pages draw
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), 0, 0, screen.width, screen.height);
    ASSERT_NE(shot, nullptr);
    const std::string path = std::string(dir) + "/" + name + "-" + lang + ".png";
    EXPECT_TRUE(gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr)) << path;
    g_object_unref(shot);
  };
  gtk_window_present(ShellAccess::window(shell, "settings"));
  for (const char* tab : {"general", "audio", "translator", "vision"}) {
    js("settings", std::string("document.querySelector('.tab[data-tab=") + tab + "]').click(); 0");
    keep(std::string("settings-") + tab);
  }
  js("settings", "document.querySelector('#checklist').scrollIntoView(); document.querySelector('.tab[data-tab=general]').click(); "
                 "document.querySelector('#checklist').scrollIntoView(); 0");
  keep("settings-checklist");
  pipeline->stop();
  ::unsetenv("MT_PROVIDER");
  ASSERT_TRUE(shell.create_window(tutor_window_spec()));
  js("tutor", "localStorage.setItem('tavro-ui-lang', " + Json(lang).dump() + "); location.reload(); 0");
  spin_until([] { return false; }, 1000ms);
  wait_for("tutor", "String(!!document.querySelector('.need-banner'))", "true");
  keep("tutor");
}

}  // namespace
}  // namespace tavro::shell
