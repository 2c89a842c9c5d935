// Both windows as the program starts them, with the capture running and nobody speaking: once
// the start is over, no page may keep drawing. Every page is asked for its animations (none
// may repeat for ever, and the finite ones must end), then watched for a few seconds in which
// it may neither ask for an animation frame nor change its document. A hidden window animates
// nothing even when its state changes. Deterministic: no CPU time is measured (that figure
// lives in bench/e2e).
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "gtk/web_window.hpp"
#include "stand_in_program.hpp"
#include "tavro/testing/model_files.hpp"
#include "window_driving.hpp"

namespace tavro::shell {
namespace {

using namespace std::chrono_literals;

// The page's animations still running, one "name on element" each, "(for ever)" marking one
// that repeats endlessly; empty when nothing moves.
constexpr const char* kRunning = R"JS(
document.getAnimations().filter((a) => a.playState === 'running').map((a) => {
  const t = a.effect && a.effect.target;
  const where = t ? (t.id || String(t.className) || t.tagName) : '?';
  const endless = a.effect.getComputedTiming().iterations === Infinity ? ' (for ever)' : '';
  return (a.animationName || a.transitionProperty || 'script') + ' on ' + where + endless;
}).join('; ')
)JS";

constexpr const char* kEndless = R"JS(
document.getAnimations().filter((a) => a.playState === 'running' &&
  a.effect.getComputedTiming().iterations === Infinity).map((a) => a.animationName || 'script').join('; ')
)JS";

// Counts, from now on, the frames the page asks for and the changes to its document; a loop
// already running asks through the same global, so it is counted too.
constexpr const char* kWatch = R"JS(
(() => {
  const w = window.__idle = { frames: 0, changes: [] };
  const ask = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (f) => { w.frames++; return ask(f); };
  new MutationObserver((list) => {
    for (const m of list) {
      const t = m.target.nodeType === 1 ? m.target : m.target.parentElement;
      w.changes.push(m.type + ' ' + (t ? t.id || String(t.className) || t.tagName : '?'));
    }
  }).observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
  return 0;
})()
)JS";

class IdleWindowsTest : public StandInProgramTest {
 protected:
  IdleWindowsTest() { data.put("medicao-uso", "0"); }
  ~IdleWindowsTest() override {
    if (pipeline) pipeline->stop();
  }

  // The program's start: both windows shown, then the automatic start of the capture.
  void start() {
    data.put("ggml-tiny.bin", tavro::testing::whisper_model_bytes());
    launch(parts(silence), true);
    ASSERT_TRUE(spin_until([&] { return logged("[overlay] auto-start: pipeline iniciada"); }, kPatience));
    // Both pages show the capture at work.
    ASSERT_TRUE(spin_until([&] { return js("overlay", "document.getElementById('status').className") == "live"; }, kPatience));
    ASSERT_TRUE(spin_until([&] { return js("settings", "String(document.getElementById('pipe-dot').classList.contains('on'))") == "true"; }, kPatience));
  }

  std::string js(const std::string& label, const std::string& script) {
    return eval(ShellAccess::view(shell, label), script).value_or("<no value>");
  }
  // Waits until the page's animations are over; answers what still runs after `limit`.
  std::string settle(const std::string& label, std::chrono::milliseconds limit) {
    std::string running;
    spin_until(
        [&] {
          running = js(label, kRunning);
          return running.empty();
        },
        limit);
    return running;
  }
};

const char* const kShown[] = {"overlay", "settings"};

TEST_F(IdleWindowsTest, ShownWindowsStopDrawingOnceTheStartIsOver) {
  ASSERT_NE(g_getenv("DISPLAY"), nullptr) << "run through tests/tools/with-xvfb";
  start();
  for (const char* label : kShown) EXPECT_EQ(js(label, kEndless), "") << label << " animates for ever";
  // The beats that greet a change of state are a few seconds long; a loaded machine gets
  // plenty more.
  for (const char* label : kShown) EXPECT_EQ(settle(label, kPatience), "") << label << " is still animating";

  for (const char* label : kShown) js(label, kWatch);
  spin_until([] { return false; }, 4s);  // longer than any page's own polling period
  for (const char* label : kShown) {
    EXPECT_EQ(js(label, "String(window.__idle.frames)"), "0") << label << " asked for frames while idle";
    EXPECT_EQ(js(label, "window.__idle.changes.slice(0, 8).join('; ')"), "") << label << " changed while idle";
  }
}

TEST_F(IdleWindowsTest, AHiddenWindowAnimatesNothingWhenItsStateChanges) {
  start();
  shell.hide_window("settings");
  ASSERT_TRUE(spin_until([&] { return js("settings", "String(document.hidden)") == "true"; }, kPatience));
  // A stop and a start: the status dot would greet each with its beats.
  pipeline->stop();
  ASSERT_TRUE(spin_until([&] { return js("settings", "String(document.getElementById('pipe-dot').classList.contains('on'))") == "false"; }, kPatience));
  ASSERT_TRUE(pipeline->start(false));
  // Read in the same turn as the dot's change is first seen, before any beat could be over
  // however slow the page.
  std::string seen;
  ASSERT_TRUE(spin_until([&] {
    seen = js("settings", "document.getElementById('pipe-dot').classList.contains('on') ? 'on: ' + (" +
                              std::string(kRunning) + ") : 'off'");
    return seen.starts_with("on");
  }, kPatience));
  EXPECT_EQ(seen, "on: ");
}

}  // namespace
}  // namespace tavro::shell
