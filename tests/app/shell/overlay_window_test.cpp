// The caption overlay as the program drives it, with real WebKit windows on a private X
// server and the real command dispatcher and pipeline control; only the worker's engines are
// stand-ins (no sound server, Whisper or network): what a page shows after events sent before
// it loaded, after an automatic start and after a refused one, a tray stop that leaves the
// windows responsive while the last utterance is still being translated, a long translation
// at the smallest window and the largest letters, resizing from the border, moving it by its
// bar (a click that ends at once leaves it in place), and one web process for both windows.
#include <gtest/gtest.h>
#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "gtk/app.hpp"
#include "gtk/web_window.hpp"
#include "tavro/app/pipeline.hpp"
#include "tavro/app/pipeline_worker.hpp"
#include "tavro/commands/dispatcher.hpp"
#include "tavro/core/diag.hpp"
#include "tavro/mt/ollama_client.hpp"
#include "tavro/shell/shell.hpp"
#include "tavro/testing/model_files.hpp"
#include "tavro/testing/temp_dir.hpp"
#include "stand_in_program.hpp"
#include "window_driving.hpp"
// Last: Xlib's macros (Status, None) would clash with the names above.
#include "x_frames.hpp"

namespace tavro::shell {

namespace {

using namespace std::chrono_literals;

class OverlayWindowTest : public StandInProgramTest {
 protected:
  WebKitWebView* overlay() { return ShellAccess::view(shell, "overlay"); }
  std::string text_of(const std::string& id) {
    return eval(overlay(), "document.getElementById('" + id + "').textContent").value_or("?");
  }
  bool overlay_ready() { return eval(overlay(), "document.getElementById('meta').textContent").value_or("").find("ui_ready OK") != std::string::npos || text_of("status") != "conectando…"; }
};

// Sent before the page existed: the page still shows the latest of each kind once loaded,
// and a listener bound long after still hears an event nobody was listening to.
TEST_F(OverlayWindowTest, EventsSentBeforeThePageLoadedReachIt) {
  ASSERT_NE(g_getenv("DISPLAY"), nullptr) << "run through tests/tools/with-xvfb";
  launch(parts(silence), false);
  shell.emit("overlay:langs", Json{{"from", "en"}, {"to", "pt"}});
  shell.emit("overlay:status", Json{{"status", "carregando…"}});
  shell.emit("overlay:status", Json{{"status", "pausado"}});
  shell.emit("caption:size", Json("xl"));
  ASSERT_TRUE(spin_until([&] { return text_of("status") == "pausado" && text_of("from") == "EN"; }, kPatience))
      << text_of("from") << " → " << text_of("to") << " / " << text_of("status");
  EXPECT_EQ(text_of("to"), "PT");
  EXPECT_EQ(eval(overlay(), "document.body.className").value_or(""), "size-xl");

  // The event goes to the page as it is sent, before the script that binds the listener.
  shell.emit("test:later", Json(7));
  eval(overlay(), "window.__TAVRO__.event.listen('test:later', e => window.__later = e.payload); 0");
  EXPECT_TRUE(spin_until([&] { return eval(overlay(), "String(window.__later)").value_or("") == "7"; }, kPatience));
}

TEST_F(OverlayWindowTest, AnAutomaticStartShowsTheLanguagePairAndTheStatus) {
  data.put("ggml-tiny.bin", tavro::testing::whisper_model_bytes());
  launch(parts(silence), true);
  ASSERT_TRUE(spin_until([&] { return logged("[overlay] auto-start"); }, kPatience));
  EXPECT_TRUE(logged("[overlay] auto-start: pipeline iniciada"));
  ASSERT_TRUE(spin_until([&] { return text_of("status") == "ao vivo"; }, kPatience)) << text_of("status");
  EXPECT_EQ(text_of("from") + " → " + text_of("to"), "EN → PT");
  EXPECT_EQ(text_of("original"), "Escutando…");
  pipeline->stop();
}

TEST_F(OverlayWindowTest, ARefusedAutomaticStartShowsItsReason) {
  // No model file, so the first use fetches one, from the fixture's hub that is not there.
  launch(parts(silence), true);
  ASSERT_TRUE(spin_until([&] { return logged("[overlay] auto-start"); }, kPatience));
  const std::string why = "modelo `ggml-base.bin` não baixado (HTTP: ";
  ASSERT_TRUE(spin_until([&] { return text_of("status").starts_with(why); }, kPatience)) << text_of("status");
  EXPECT_TRUE(text_of("status").ends_with(") — tente de novo em Settings")) << text_of("status");
  // Shown as a failure, and nothing claims to listen.
  EXPECT_EQ(eval(overlay(), "document.getElementById('status').className").value_or(""), "error");
  EXPECT_EQ(text_of("original"), "");
}

// The tray's stop waits for the worker elsewhere: the windows keep answering while the last
// utterance is still with a translator, held here until the test lets it go.
TEST_F(OverlayWindowTest, TrayStopLeavesTheWindowsResponsive) {
  data.put("ggml-tiny.bin", tavro::testing::whisper_model_bytes());
  translation_held->store(true);
  launch(parts(one_utterance), true);
  ASSERT_TRUE(spin_until([&] { return logged("[overlay] auto-start: pipeline iniciada"); }, kPatience));
  ASSERT_TRUE(spin_until([&] { return translating->load(); }, kPatience)) << "the utterance never reached the translator";

  // A handler that waited for the worker would not come back while the translation is held.
  app.on_tray_menu_event("pipeline-stop");
  // The page answers while the translator still holds the utterance.
  EXPECT_EQ(eval(overlay(), "1 + 1").value_or(""), "2");
  EXPECT_TRUE(translating->load());
  EXPECT_TRUE(shell.window_visible("overlay")) << "the stop ended before its last utterance";
  // The stop completes once the translation is done: the last caption, then "parado".
  translation_held->store(false);
  ASSERT_TRUE(spin_until([&] { return !shell.window_visible("overlay"); }, kPatience));
  EXPECT_FALSE(pipeline->running());
}

// A translator that cannot be reached (an Ollama server not started) is told on the overlay
// with its reason and its fix, not as a bare "erro MT" whose reason only the terminal saw.
TEST_F(OverlayWindowTest, AFailedTranslationShowsItsReasonOnTheOverlay) {
  data.put("ggml-tiny.bin", tavro::testing::whisper_model_bytes());
  auto p = parts(one_utterance);
  p.make_translator = [](const app::PipelineConfig&) -> Result<std::unique_ptr<mt::Translator>, app::TranslatorBuildError> {
    return std::unique_ptr<mt::Translator>(std::make_unique<mt::OllamaClient>("translategemma:4b", "http://127.0.0.1:9"));
  };
  launch(std::move(p), true);
  const std::string expected_start = "erro MT — tradutor indisponível: Ollama HTTP: ";
  ASSERT_TRUE(spin_until([&] { return text_of("status").rfind(expected_start, 0) == 0; }, kPatience)) << text_of("status");
  EXPECT_NE(text_of("status").find("verifique se `ollama serve` está rodando"), std::string::npos) << text_of("status");
  EXPECT_EQ(eval(overlay(), "String(document.getElementById('status').classList.contains('error'))").value_or(""), "true");
  pipeline->stop();
}

// A long translation keeps its newest words whole and in sight at the smallest window the
// overlay allows and at the largest letters.
TEST_F(OverlayWindowTest, ALongTranslationShowsItsLastWordsAtTheMinimumSizeAndXL) {
  launch(parts(silence), false);
  ASSERT_TRUE(spin_until([&] { return overlay_ready(); }, kPatience));
  const std::string long_text =
      "Esta tradução é longa de propósito, com muitas palavras seguidas, para que só caibam as últimas "
      "linhas na janela do overlay quando ela está no menor tamanho e com a maior letra: PALAVRAFINAL";
  for (auto [w, h] : {std::pair{360, 110}, std::pair{720, 180}}) {
    gtk_window_resize(ShellAccess::window(shell, "overlay"), w, h);
    ASSERT_TRUE(spin_until([&] { return eval(overlay(), "innerWidth + 'x' + innerHeight").value_or("") ==
                                        std::to_string(w) + "x" + std::to_string(h); }, kPatience));
    for (const char* size : {"m", "xl"}) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " " + size);
      shell.emit("caption:size", Json(size));
      shell.emit("caption:final", Json{{"original", "long"}, {"translated", long_text}, {"asr_ms", 1}, {"mt_ms", 1}, {"e2e_ms", 2}});
      // Once the page has both and its letters and boxes have settled (their changes are
      // animated), the last word's box lies inside the translation's box, and that box inside
      // the window. A wrong layout never settles into it and fails at the hang guard.
      const std::string settled_inside = "document.body.classList.contains('size-" + std::string(size) + R"JS(') && (() => {
          const box = document.getElementById('translated');
          if (!box.textContent.endsWith('PALAVRAFINAL')) return false;
          if (document.getAnimations().some(a => a instanceof CSSTransition && a.playState === 'running')) return false;
          const t = box.firstChild, r = document.createRange();
          r.setStart(t, t.textContent.lastIndexOf(' ') + 1); r.setEnd(t, t.textContent.length);
          const w = r.getBoundingClientRect(), b = box.getBoundingClientRect();
          return w.top >= b.top - 0.5 && w.bottom <= b.bottom + 0.5 && b.bottom <= innerHeight && w.right <= innerWidth
            && w.width > 0;
        })())JS";
      EXPECT_TRUE(spin_until([&] { return eval(overlay(), settled_inside).value_or("") == "true"; }, kPatience));
    }
  }
}

// The overlay has no frame, yet its border resizes it.
TEST_F(OverlayWindowTest, TheBorderResizesTheUndecoratedOverlay) {
  launch(parts(silence), false);
  ASSERT_TRUE(spin_until([&] { return overlay_ready(); }, kPatience));
  GtkWindow* win = ShellAccess::window(shell, "overlay");
  int x = 0, y = 0, w0 = 0, h0 = 0;
  gtk_window_get_position(win, &x, &y);
  gtk_window_get_size(win, &w0, &h0);
  const int cx = x + w0 - 2, cy = y + h0 - 2;  // inside the bottom-right corner's band
  const auto at = [](int px, int py) { return std::to_string(px) + " " + std::to_string(py); };
  // The press is handled when this thread next runs the main loop, so the button stays down,
  // the pointer stirring at the drag's end, until the window has grown.
  ASSERT_EQ(std::system(("xdotool mousemove " + at(cx, cy) + " mousedown 1 mousemove " + at(cx + 120, cy + 60)).c_str()), 0);
  int w1 = 0, h1 = 0;
  const bool grew = spin_until([&] {
    gtk_window_get_size(win, &w1, &h1);
    if (w1 > w0 + 50 && h1 > h0 + 20) return true;
    (void)!std::system(("xdotool mousemove " + at(cx + 121, cy + 60) + " mousemove " + at(cx + 120, cy + 60)).c_str());
    return false;
  }, kPatience);
  ASSERT_EQ(std::system("xdotool mouseup 1"), 0);
  EXPECT_TRUE(grew) << w0 << "x" << h0 << " → " << w1 << "x" << h1;
}

// A press and release at the same instant where the overlay drags moves nothing, and the
// pointer moving on afterwards does not carry the overlay along: the next drag moves it by
// just that drag's length.
TEST_F(OverlayWindowTest, AClickWhereItDragsLeavesTheOverlayInPlace) {
  launch(parts(silence), false);
  ASSERT_TRUE(spin_until([&] { return overlay_ready(); }, kPatience));
  GtkWindow* win = ShellAccess::window(shell, "overlay");
  // A point of the page where a drag region itself lies, not one of its children, inside
  // the border band that resizes the window.
  std::string spot;
  const auto find_spot = [&] {
    spot = eval(overlay(), R"JS(
    (() => {
      for (let y = 12; y < innerHeight - 12; y += 2)
        for (let x = 12; x < innerWidth - 12; x += 4) {
          const el = document.elementFromPoint(x, y);
          if (el && el.hasAttribute('data-tavro-drag-region')) return x + ' ' + y;
        }
      return '';
    })())JS").value_or("");
    return !spot.empty();
  };
  ASSERT_TRUE(spin_until(find_spot, kPatience)) << "no bare point of a drag region";
  int px = 0, py = 0;
  ASSERT_EQ(std::sscanf(spot.c_str(), "%d %d", &px, &py), 2) << spot;
  int x0 = 0, y0 = 0;
  gtk_window_get_position(win, &x0, &y0);
  const int cx = x0 + px, cy = y0 + py;
  const auto at = [](int x, int y) { return std::to_string(x) + " " + std::to_string(y); };
  const auto xdotool = [](const std::string& args) { return std::system(("xdotool " + args).c_str()) == 0; };
  // The click, then the pointer wandering off: nothing follows it.
  std::atomic<bool> done{false};
  std::thread driver([&] {
    (void)xdotool("mousemove " + at(cx, cy) + " click 1 sleep 0.3 mousemove " + at(cx + 150, cy + 100) +
                  " sleep 0.3 mousemove " + at(cx + 160, cy + 110));
    done = true;
  });
  spin_until([&] { return done.load(); }, kPatience);
  driver.join();
  // Whatever the page asked for by now has reached the window manager, and the pointer moves
  // on once more after the manager has dealt with it: a move that began after the release
  // would take the overlay along.
  const auto settled_after_moving_to = [&](int x, int y) {
    eval(overlay(), "0");
    EXPECT_TRUE(window_manager_caught_up());
    EXPECT_TRUE(xdotool("mousemove " + at(x, y)));
    EXPECT_TRUE(window_manager_caught_up());
  };
  settled_after_moving_to(cx + 170, cy + 120);
  int x1 = 0, y1 = 0;
  gtk_window_get_position(win, &x1, &y1);
  EXPECT_EQ(x1, x0);
  EXPECT_EQ(y1, y0);
  // Then, back where it was, a drag of 40,30.
  ASSERT_TRUE(xdotool("mousemove " + at(cx, cy)));
  // The page asks for the move in its own time, so the button stays down,
  // the pointer stirring at the drag's end, until the window has followed it there.
  ASSERT_TRUE(xdotool("mousedown 1 mousemove " + at(cx + 20, cy + 15) + " mousemove " + at(cx + 40, cy + 30)));
  const auto moved = [&] {
    gtk_window_get_position(win, &x1, &y1);
    return x1 == x0 + 40 && y1 == y0 + 30;
  };
  const bool followed = spin_until([&] {
    if (moved()) return true;
    (void)xdotool("mousemove " + at(cx + 41, cy + 30) + " mousemove " + at(cx + 40, cy + 30));
    return false;
  }, kPatience);
  ASSERT_TRUE(xdotool("mouseup 1"));
  EXPECT_TRUE(followed) << x0 << "," << y0 << " → " << x1 << "," << y1;
  // Let go, it stays where the drag left it.
  settled_after_moving_to(cx + 90, cy + 80);
  EXPECT_TRUE(moved()) << x0 << "," << y0 << " → " << x1 << "," << y1;
}

// Both windows are drawn by one web process.
TEST_F(OverlayWindowTest, BothWindowsShareOneWebProcess) {
  launch(parts(silence), false);
  ASSERT_TRUE(spin_until([&] { return overlay_ready(); }, kPatience));
  WebKitWebView* settings = ShellAccess::view(shell, "settings");
  ASSERT_TRUE(spin_until([&] { return eval(settings, "document.readyState").value_or("") == "complete"; }, kPatience));
  // Every web process is a descendant of this one.
  std::function<int(pid_t)> count = [&](pid_t parent) {
    int n = 0;
    DIR* proc = opendir("/proc");
    while (dirent* e = proc ? readdir(proc) : nullptr) {
      const pid_t pid = std::atoi(e->d_name);
      if (pid <= 0) continue;
      std::ifstream status("/proc/" + std::string(e->d_name) + "/status");
      std::string line, name;
      pid_t ppid = -1;
      while (std::getline(status, line)) {
        if (line.rfind("Name:", 0) == 0) name = line.substr(line.find_first_not_of(" \t", 5));
        if (line.rfind("PPid:", 0) == 0) ppid = std::atoi(line.c_str() + 5);
      }
      if (ppid != parent) continue;
      n += (name.rfind("WebKitWebProces", 0) == 0) + count(pid);
    }
    if (proc) closedir(proc);
    return n;
  };
  EXPECT_EQ(count(getpid()), 1);
}

}  // namespace
}  // namespace tavro::shell
