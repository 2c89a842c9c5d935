// The real program started as a Wayland session starts it (WAYLAND_DISPLAY and DISPLAY both
// set, tests/tools/with-wayland): under weston, whose bus offers no Screenshot portal, and under
// sway, whose bus does. It runs through XWayland with its shortcuts, reads a region through the
// portal where the X server refuses the screen (and says why where no portal answers either),
// and takes its shortcuts from the desktop's GlobalShortcuts portal where one is offered (its
// stand-in here).
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "real_program.hpp"
#include "screen_text.hpp"
#include "tavro/testing/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using tavro::testing::eventually;
using tavro::testing::Program;
using tavro::testing::read_file;
using tavro::testing::run;
using tavro::testing::TempDir;

// Only a guard against a hang: one CPU shared with busy loops takes minutes to load the pages.
constexpr auto kPatience = 300s;
constexpr auto kQuitLimit = 120s;

std::string desktop() {
  const char* d = ::getenv("TAVRO_DESKTOP");
  return d ? d : "";
}

// The window whose role is `role`, mapped, on the session's X server (XWayland).
std::string find_window(const std::string& role) {
  std::string id = run("for w in $(xdotool search --onlyvisible --name '^Tavro' 2>/dev/null); do xprop -id $w "
                       "WM_WINDOW_ROLE | grep -q '\"" + role + "\"' && echo $w; done | head -n1");
  id.erase(id.find_last_not_of("\n") + 1);
  return id;
}

// The text a test shows on an X window of the session where the locked region reads it.
constexpr int kTextX = 60, kTextY = 420;

class WaylandSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(::getenv("WAYLAND_DISPLAY"), nullptr) << "run through tests/tools/with-wayland";
    ASSERT_NE(::getenv("DISPLAY"), nullptr);
    env_ = tavro::testing::program_env(root_);
    // The region the repeat shortcut reads: where the test shows its text.
    std::filesystem::create_directories(models());
    std::ofstream(models() / ".vision-locked-region") << "0,0," << kTextX << "," << kTextY << ",560,120";
  }
  std::filesystem::path models() const { return root_.path() / "data" / "Tavro" / "models"; }
  std::string log() const { return read_file(err_); }
  bool logged(const std::string& line) const { return log().find(line) != std::string::npos; }

  void start() {
    program_.emplace(env_, err_);
    ASSERT_GT(program_->pid(), 0);
    ASSERT_TRUE(eventually([&] { return logged("[bridge] overlay ui_ready ok"); }, kPatience)) << log();
    // Its page has loaded, so the window is up: on the session's X server, or not at all.
    ASSERT_TRUE(eventually([&] { return !find_window("overlay").empty(); }, 60s))
        << "no overlay on the session's X server\n" << log();
  }
  void quit() {
    ASSERT_EQ(::kill(program_->pid(), SIGUSR2), 0);
    EXPECT_EQ(program_->wait_exit(kQuitLimit), 0) << log();
  }

  TempDir root_;
  std::vector<std::string> env_;
  std::string err_ = (root_.path() / "tavro.err").string();
  std::optional<Program> program_;
};

TEST_F(WaylandSession, RunsThroughXWaylandWithItsShortcutsAndTheOverlayAbove) {
  start();
  const std::string overlay = find_window("overlay");
  EXPECT_NE(run("xwininfo -id " + overlay).find("Map State: IsViewable"), std::string::npos);
  // Kept above the other windows where the window manager keeps any above (weston's does not).
  if (desktop() != "weston") {
    EXPECT_NE(run("xprop -id " + overlay + " _NET_WM_STATE").find("_NET_WM_STATE_ABOVE"), std::string::npos);
  }
  for (const char* line : {"[shortcut] Ctrl+Alt+L liga/desliga o overlay", "[shortcut] Ctrl+Alt+P pausa/retoma a captura",
                           "[shortcut] Ctrl+Alt+T ativa Vision snip", "[shortcut] Ctrl+Alt+R repete Vision em região travada"})
    EXPECT_TRUE(logged(line)) << line << "\n" << log();
  EXPECT_FALSE(logged("falha ao registrar")) << log();
  // Without a tray host (weston has none) the settings are a second launch away.
  Program second(env_, (root_.path() / "second.err").string());
  EXPECT_EQ(second.wait_exit(kQuitLimit), 0) << read_file(root_.path() / "second.err");
  EXPECT_TRUE(eventually([] { return !find_window("settings").empty(); }, kPatience)) << log();
  quit();
  EXPECT_FALSE(logged("-CRITICAL")) << log();
}

// The session's X server refuses the screen's pixels (a rootless XWayland); the region is
// read through the desktop's Screenshot portal where the bus has one, and where it has none
// the card says the session does not let programs read the screen.
TEST_F(WaylandSession, ARegionOverAnXWaylandWindowIsReadThroughThePortalOrTheCardSaysWhy) {
  tavro::vision::testing::TestScreen screen;
  ASSERT_TRUE(screen.ok());
  // The picture's wait for the screen to show it reads the root window, which this X server
  // refuses: those refusals are expected here.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  screen.show(tavro::vision::testing::render_text("Portal 4821 works", 40), kTextX, kTextY);
  start();
  ASSERT_TRUE(eventually([&] { return logged("[shortcut] Ctrl+Alt+R repete"); }, kPatience)) << log();
  // The shortcut reaches the program while one of the session's X windows has the focus. The
  // focus's first arrival hands XWayland the seat's keyboard, and the program re-takes its
  // grabs on hearing of it: a press typed meanwhile on a loaded machine is lost, so it is typed
  // again until heard (a press during a read is dropped, never run twice).
  run("xdotool windowactivate --sync " + find_window("overlay"));
  ASSERT_TRUE(eventually(
      [&] {
        run("xdotool key ctrl+alt+r");
        return eventually([&] { return logged("[vision] repeat-last"); }, 5s);
      },
      kPatience))
      << log();
  if (desktop() == "sway") {
    ASSERT_TRUE(eventually([&] { return logged("[vision] OCR retornou") || logged("[vision] capture falhou"); },
                           kPatience))
        << log();
    ASSERT_TRUE(logged("[vision] OCR retornou")) << log();
    EXPECT_NE(log().find("Portal 4821"), std::string::npos) << log();
  } else {
    ASSERT_TRUE(eventually([&] { return logged("[vision] capture falhou: esta sessão não deixa programas lerem a tela"); },
                           kPatience))
        << log();
    EXPECT_TRUE(eventually([&] { return !find_window("vision-card").empty(); }, kPatience)) << log();
  }
  quit();
}

// A desktop that offers the GlobalShortcuts portal (its stand-in, on the bus of a session that
// has no portal of its own: weston's) gets the four shortcuts with their default keys, and
// each activation it sends acts once.
TEST_F(WaylandSession, TheShortcutsGoThroughTheDesktopsGlobalShortcutsPortal) {
  ASSERT_EQ(desktop(), "weston") << "the stand-in takes the portal's name where no portal runs";
  const char* stand_in = ::getenv("TAVRO_PORTAL_STAND_IN");
  ASSERT_NE(stand_in, nullptr);
  const std::string bound = (root_.path() / "bound.log").string();
  std::vector<std::string> args = {stand_in, "global-shortcuts", bound};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t portal = -1;
  ASSERT_EQ(posix_spawn(&portal, stand_in, nullptr, nullptr, argv.data(), environ), 0);
  struct End {
    pid_t pid;
    ~End() {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  } end{portal};
  ASSERT_TRUE(eventually(
      [] {
        return run("gdbus introspect --session --dest org.freedesktop.portal.Desktop --object-path "
                   "/org/freedesktop/portal/desktop 2>/dev/null")
                   .find("org.freedesktop.portal.GlobalShortcuts") != std::string::npos;
      },
      kPatience));

  start();
  ASSERT_TRUE(eventually([&] { return logged("(pelo portal do desktop: CTRL+ALT+r)"); }, kPatience)) << log();
  const std::string confirmed = read_file(bound);
  for (const char* line : {"bound toggle-overlay CTRL+ALT+l liga/desliga o overlay\n",
                           "bound pause CTRL+ALT+p pausa/retoma a captura\n", "bound snip CTRL+ALT+t ativa Vision snip\n",
                           "bound repeat CTRL+ALT+r repete Vision em região travada\n"})
    EXPECT_NE(confirmed.find(line), std::string::npos) << line << confirmed;
  EXPECT_TRUE(logged("[shortcut] Ctrl+Alt+L liga/desliga o overlay (pelo portal do desktop: CTRL+ALT+l)")) << log();

  // One press hides the overlay (a second action for the same press would show it again at
  // once), the next shows it.
  const std::string press = "gdbus call --session --dest org.freedesktop.portal.Desktop --object-path "
                            "/org/freedesktop/portal/desktop --method org.tavro.StandIn.Press toggle-overlay";
  ASSERT_EQ(std::system((press + " >/dev/null").c_str()), 0);
  EXPECT_TRUE(eventually([] { return find_window("overlay").empty(); }, kPatience)) << log();
  ASSERT_EQ(std::system((press + " >/dev/null").c_str()), 0);
  EXPECT_TRUE(eventually([] { return !find_window("overlay").empty(); }, kPatience)) << log();
  quit();
}

}  // namespace
