// Where the windows open, on a bare X server (nothing but the program keeps them on the
// screen) and under the desktops of tests/tools/with-desktop (a window manager adds frames and
// a panel takes a strip): the overlay, the settings window, the tutor window and the result
// card each lie whole on the work area, frame included, at the size and place they ask for
// wherever that fits (the settings and tutor windows clear of the overlay, so the overlay covers
// none of their controls; on a tiling desktop the window manager tiles the settings and tutor windows,
// while the overlay and the card float at their own size); the overlay stays above the others
// without taking the focus from a window the user opens; and without a compositor the overlay
// paints every pixel of its window. Runs at the test screen's usual size and again on a small one (TAVRO_XVFB_SCREEN).
// With TAVRO_SHOT_DIR set, the whole screen is kept there as a PNG to look at.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gtk/app.hpp"
#include "gtk/desktop.hpp"
#include "gtk/vision_windows.hpp"
#include "tavro/shell/shell.hpp"
#include "tavro/testing/temp_dir.hpp"
#include "window_driving.hpp"
#include "x_frames.hpp"

// Last: Xlib's macros (Status, None) would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace tavro::shell {
namespace {

using namespace std::chrono_literals;

GdkRectangle outer_rect(Shell& shell, const std::string& label) {
  GdkRectangle r{};
  GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(ShellAccess::window(shell, label)));
  if (w) gdk_window_get_frame_extents(w, &r);
  return r;
}

// The top-level windows from the bottom of the stack to its top: as the window manager lists
// them, or without one as the X server does.
std::vector<::Window> stacking() {
  Display* dpy = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  std::vector<::Window> out;
  Atom type = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  if (window_manager_running() &&
      XGetWindowProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "_NET_CLIENT_LIST_STACKING", False), 0, 4096,
                         False, XA_WINDOW, &type, &format, &n, &after, &data) == Success &&
      data) {
    const auto* ids = reinterpret_cast<const unsigned long*>(data);
    out.assign(ids, ids + n);
    XFree(data);
    return out;
  }
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count)) out.assign(children, children + count);
  if (children) XFree(children);
  return out;
}

::Window xid(Shell& shell, const std::string& label) {
  return GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(ShellAccess::window(shell, label))));
}

// A window's place in the stack; without a window manager's list (i3 keeps none of the
// keep-above kind), its frame's place among the root's children.
std::ptrdiff_t stack_index(Shell& shell, const std::string& label) {
  const auto order = stacking();
  const ::Window w = window_manager_running() ? xid(shell, label) : top_level_of(xid(shell, label));
  return std::find(order.begin(), order.end(), w) - order.begin();
}

// A tiling window manager lays the ordinary windows out itself.
bool tiling_desktop() {
  const char* desktop = std::getenv("TAVRO_DESKTOP");
  return desktop && std::string(desktop) == "i3";
}

std::string text(const GdkRectangle& r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
         std::to_string(r.height);
}

class WindowPlacement : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    gtk_init(nullptr, nullptr);
    mark_main_thread();
  }

  WindowPlacement() {
    shell.set_dispatcher([](std::string, Json, std::string, CommandReply reply) { reply(Json(nullptr)); });
    GdkWindow* root = gdk_get_default_root_window();
    screen = {0, 0, gdk_window_get_width(root), gdk_window_get_height(root)};
    gdk_monitor_get_workarea(gdk_display_get_monitor(gdk_display_get_default(), 0), &area);
  }

  // Waits until the window is on the screen and the X server has settled its geometry. The
  // widget counts as mapped as soon as it asks; the window is on the screen once the server
  // says so, which under a window manager comes after the manager has framed and placed it.
  GdkRectangle shown(const std::string& label) {
    EXPECT_TRUE(spin_until(
        [&] {
          GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(ShellAccess::window(shell, label)));
          return w && !(gdk_window_get_state(w) & GDK_WINDOW_STATE_WITHDRAWN);
        },
        kPatience))
        << label;
    // A window manager may place it again once it knows the frame, and the program fit it
    // again to what it learned: read once two whole exchanges with the manager in a row (the
    // second covering what the program did on hearing the first) changed nothing.
    GdkRectangle before{}, after = outer_rect(shell, label);
    for (int still = 0; still < 2;) {
      before = after;
      EXPECT_TRUE(window_manager_caught_up()) << label;
      after = outer_rect(shell, label);
      still = gdk_rectangle_equal(&before, &after) ? still + 1 : 0;
    }
    return after;
  }

  // Whole on the work area, frame included.
  void expect_on_screen(const GdkRectangle& r, const std::string& label) {
    EXPECT_TRUE(r.width > 0 && r.height > 0 && r.x >= area.x && r.y >= area.y && r.x + r.width <= area.x + area.width &&
                r.y + r.height <= area.y + area.height)
        << label << " at " << text(r) << " on the work area " << text(area);
  }

  // The whole screen as a PNG, for a person to look at.
  void keep_screenshot(const std::string& name) {
    const char* dir = std::getenv("TAVRO_SHOT_DIR");
    if (!dir || !*dir) return;
    spin_until([] { return false; }, 1500ms);  // the pages draw
    GdkWindow* root = gdk_get_default_root_window();
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, screen.width, screen.height);
    ASSERT_NE(shot, nullptr);
    const std::string path = std::string(dir) + "/" + name + "-" + std::to_string(screen.width) + "x" +
                             std::to_string(screen.height) + ".png";
    EXPECT_TRUE(gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr)) << path;
    g_object_unref(shot);
  }

  tavro::testing::ScopedDataDir data;
  Shell shell;
  GdkRectangle screen{}, area{};
};

TEST_F(WindowPlacement, TheStartWindowsAndTheTutorOpenWholeOnTheScreen) {
  // Each window at its asked size and place where the work area has room for it and its
  // frame, else shrunk to it (past its least size on a small screen) and moved the least it
  // takes.
  struct Expected {
    WindowSpec spec;
    std::optional<int> x, y;  // where it was asked to be; centred when it has no place
  };
  const Expected windows[] = {{overlay_window_spec(), 80, 80}, {settings_window_spec(), 820, 80}, {tutor_window_spec(), {}, {}}};
  for (const auto& w : windows) ASSERT_TRUE(shell.create_window(w.spec)) << w.spec.label;
  for (const auto& w : windows) {
    const GdkRectangle r = shown(w.spec.label);
    expect_on_screen(r, w.spec.label);
    if (tiling_desktop() && !w.spec.floating) continue;
    if (w.spec.label == "settings" || w.spec.label == "tutor") {
      // Clear of the overlay, which stays above it, at least at its least size.
      const GdkRectangle overlay = outer_rect(shell, "overlay");
      EXPECT_FALSE(gdk_rectangle_intersect(&r, &overlay, nullptr))
          << w.spec.label << " at " << text(r) << " under the overlay at " << text(overlay);
      int width = 0, height = 0;
      gtk_window_get_size(ShellAccess::window(shell, w.spec.label), &width, &height);
      EXPECT_GE(width, w.spec.min_width) << w.spec.label;
      EXPECT_GE(height, w.spec.min_height) << w.spec.label;
      continue;
    }
    int width = 0, height = 0;
    gtk_window_get_size(ShellAccess::window(shell, w.spec.label), &width, &height);
    const int frame_w = r.width - width, frame_h = r.height - height;
    EXPECT_EQ(width, std::min(w.spec.width, area.width - frame_w)) << w.spec.label;
    EXPECT_EQ(height, std::min(w.spec.height, area.height - frame_h)) << w.spec.label;
    const int want_x = w.x.value_or(area.x + (area.width - r.width) / 2);
    const int want_y = w.y.value_or(area.y + (area.height - r.height) / 2);
    EXPECT_EQ(r.x, std::clamp(want_x, area.x, area.x + area.width - r.width)) << w.spec.label << " at " << text(r);
    EXPECT_EQ(r.y, std::clamp(want_y, area.y, area.y + area.height - r.height)) << w.spec.label << " at " << text(r);
  }
  // The overlay stays above the windows that opened after it, and above one shown again.
  EXPECT_GT(stack_index(shell, "overlay"), stack_index(shell, "settings"));
  EXPECT_GT(stack_index(shell, "overlay"), stack_index(shell, "tutor"));
  // The window manager lets the hidden window go and takes it in again in its own time; until
  // it has seen the hiding, its stacking list still shows the order from before.
  const auto listed = [&](const std::string& label) {
    return window_manager_running() ? stack_index(shell, label) < std::ssize(stacking()) : true;
  };
  shell.hide_window("settings");
  if (window_manager_running()) {
    EXPECT_TRUE(spin_until([&] { return !listed("settings"); }, kPatience));
  }
  shell.show_window("settings", /*focus=*/true, /*unminimize=*/true);
  spin_until([&] { return listed("settings") && stack_index(shell, "overlay") > stack_index(shell, "settings"); },
             kPatience);
  EXPECT_GT(stack_index(shell, "overlay"), stack_index(shell, "settings"));
  keep_screenshot("start-windows");
}

// Under a window manager the settings window the user opens takes the keyboard focus, and the
// overlay, kept above it, does not take it back.
TEST_F(WindowPlacement, AWindowTheUserOpensKeepsTheFocus) {
  if (!window_manager_running()) GTEST_SKIP() << "no window manager hands out the focus";
  WindowSpec settings = settings_window_spec();
  settings.visible = false;
  ASSERT_TRUE(shell.create_window(overlay_window_spec()));
  ASSERT_TRUE(shell.create_window(settings));
  shown("overlay");
  for (int round = 0; round < 2; ++round) {  // opened, and opened again after it was closed
    shell.show_window("settings", /*focus=*/true, /*unminimize=*/true);
    shown("settings");
    EXPECT_TRUE(spin_until([&] { return gtk_window_is_active(ShellAccess::window(shell, "settings")); }, kPatience))
        << "round " << round;
    // Whatever the program asked of the window manager meanwhile, it has done.
    EXPECT_TRUE(window_manager_caught_up());
    EXPECT_TRUE(gtk_window_is_active(ShellAccess::window(shell, "settings"))) << "round " << round;
    EXPECT_FALSE(gtk_window_is_active(ShellAccess::window(shell, "overlay"))) << "round " << round;
    EXPECT_GT(stack_index(shell, "overlay"), stack_index(shell, "settings")) << "round " << round;
    // Closed, as far as the window manager knows, before it is opened again.
    shell.hide_window("settings");
    EXPECT_TRUE(spin_until([&] { return stack_index(shell, "settings") == std::ssize(stacking()); }, kPatience));
  }
}

// Without a compositor nothing shows through a window: the overlay fills its own with a solid
// panel, square to its corners, and turns glassy again once a compositor starts.
TEST_F(WindowPlacement, TheOverlayIsSolidWithoutACompositor) {
  ASSERT_TRUE(shell.create_window(overlay_window_spec()));
  const GdkRectangle r = shown("overlay");
  WebKitWebView* view = ShellAccess::view(shell, "overlay");
  auto opaque_class = [&] {
    return eval(view, "String(document.documentElement.classList.contains('opaque-screen'))").value_or("");
  };
  GdkScreen* gdk_screen = gdk_screen_get_default();
  if (gdk_screen_is_composited(gdk_screen)) {
    EXPECT_TRUE(spin_until([&] { return opaque_class() == "false"; }, kPatience));
    return;
  }
  EXPECT_TRUE(spin_until([&] { return opaque_class() == "true"; }, kPatience));
  // The window's corner pixel, where the rounded glass would leave black, wherever the window
  // stands by then: i3 at times puts it where the program asked only after it first showed.
  auto corner = [&] {
    const GdkRectangle now = outer_rect(shell, "overlay");
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), now.x + now.width - 2, now.y + 1, 1, 1);
    if (!shot) return std::string("?");
    const guchar* p = gdk_pixbuf_read_pixels(shot);
    const std::string rgb = std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
    g_object_unref(shot);
    return rgb;
  };
  const bool solid = spin_until([&] { return corner() == "14,19,31"; }, kPatience);
  keep_screenshot("overlay-without-compositor");
  EXPECT_TRUE(solid) << corner() << " at the corner of the overlay, first shown at " << text(r) << " and now at "
                     << text(outer_rect(shell, "overlay")) << ", its page opaque: " << opaque_class();

  // A compositor that starts (the window manager's own here, or picom) turns the glass back on.
  if (std::getenv("TAVRO_DESKTOP") == nullptr || std::string(std::getenv("TAVRO_DESKTOP")) != "openbox") return;
  gchar* argv[] = {const_cast<gchar*>("picom"), const_cast<gchar*>("--backend"), const_cast<gchar*>("xrender"), nullptr};
  GPid picom = 0;
  ASSERT_TRUE(g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &picom, nullptr));
  EXPECT_TRUE(spin_until([&] { return gdk_screen_is_composited(gdk_screen) && opaque_class() == "false"; }, kPatience));
  kill(picom, SIGTERM);
  g_spawn_close_pid(picom);
  EXPECT_TRUE(spin_until([&] { return !gdk_screen_is_composited(gdk_screen) && opaque_class() == "true"; }, kPatience));
}

// A window the user moved and resized (here through another client, as a window manager's
// move is) comes back there when hidden and shown again: the overlay after Ctrl+Alt+L twice,
// the settings window after it was closed and opened again. Under a tiling desktop only the
// floating overlay is the user's to place.
TEST_F(WindowPlacement, AWindowTheUserMovedComesBackWhereTheUserLeftIt) {
  ASSERT_TRUE(shell.create_window(overlay_window_spec()));
  ASSERT_TRUE(shell.create_window(settings_window_spec()));
  App app(shell);
  struct Case {
    const char* label;
    int x, y, width, height;  // where the user puts it
    std::function<void()> hide, show;
  };
  const Case cases[] = {
      {"overlay", 280, 240, 700, 200, [&] { app.toggle_overlay(); }, [&] { app.toggle_overlay(); }},
      {"settings", 200, 150, 500, 300, [&] { gtk_window_close(ShellAccess::window(shell, "settings")); },
       [&] { shell.show_window("settings", /*focus=*/true, /*unminimize=*/true); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (tiling_desktop() && std::string(c.label) != "overlay") continue;
    const GdkRectangle first = shown(c.label);
    const std::string id = std::to_string(xid(shell, c.label));
    ASSERT_EQ(std::system(("xdotool windowmove " + id + " " + std::to_string(c.x) + " " + std::to_string(c.y) +
                           " windowsize " + id + " " + std::to_string(c.width) + " " + std::to_string(c.height))
                              .c_str()),
              0);
    ASSERT_TRUE(spin_until([&] { return text(outer_rect(shell, c.label)) != text(first); }, kPatience))
        << "never moved from " << text(first);
    const GdkRectangle left = shown(c.label);
    c.hide();
    ASSERT_TRUE(spin_until([&] { return !gtk_widget_get_visible(GTK_WIDGET(ShellAccess::window(shell, c.label))); },
                           kPatience));
    EXPECT_TRUE(window_manager_caught_up());
    c.show();
    EXPECT_EQ(text(shown(c.label)), text(left)) << "first at " << text(first);
  }
  keep_screenshot("moved-windows");
}

TEST_F(WindowPlacement, TheCardBesideARegionAtTheScreenEdgeStaysOnTheScreen) {
  VisionWindowHost host(shell);
  vision::VisionResult result{"Good morning", "Bom dia", {0, 0, 200, 60}, 0, 0, false};
  // The region ends 40 px before the right edge, near the bottom: right of it the card would
  // stand mostly off the screen, and kept on the screen there it would cover the region. It
  // goes to the region's left, lifted just enough to stand whole on the screen.
  const int left = screen.width - 240, top = screen.height - 100;
  ASSERT_TRUE(host.show_vision_card(result, left, top).ok());
  GdkRectangle r = shown("vision-card");
  expect_on_screen(r, "vision-card");
  EXPECT_EQ(text(r), text({left - 16 - 380, screen.height - 280, 380, 280}));

  // Reused for the next result, it moves and stays whole on the screen, clear of the region.
  result.region = {0, 0, 100, 40};
  ASSERT_TRUE(host.show_vision_card(result, screen.width - 50, 30).ok());
  const GdkRectangle moved{screen.width - 50 - 16 - 380, 30, 380, 280};
  spin_until([&] { return text(outer_rect(shell, "vision-card")) == text(moved); }, kPatience);  // the manager moves it
  r = outer_rect(shell, "vision-card");
  expect_on_screen(r, "vision-card moved");
  EXPECT_EQ(text(r), text(moved));
  keep_screenshot("card");
}

// A second result that comes before the first one's card has reached the screen moves the
// card all the same: undoing a window manager's own placement of it takes it to the newest place.
TEST_F(WindowPlacement, ACardMovedBeforeItReachedTheScreenStaysWhereItWasMoved) {
  // i3 at times never acts on a move asked for before it took the window in, and the toolkit
  // then sends none after it: the card stays where it first opened.
  if (const char* d = std::getenv("TAVRO_DESKTOP"); d && std::string(d) == "i3") GTEST_SKIP() << "i3 drops the early move";
  VisionWindowHost host(shell);
  vision::VisionResult result{"Good morning", "Bom dia", {0, 0, 100, 40}, 0, 0, false};
  ASSERT_TRUE(host.show_vision_card(result, 40, 40).ok());
  ASSERT_TRUE(host.show_vision_card(result, screen.width - 50, 30).ok());
  const GdkRectangle moved{screen.width - 50 - 16 - 380, 30, 380, 280};
  const GdkRectangle r = shown("vision-card");
  expect_on_screen(r, "vision-card");
  EXPECT_EQ(text(r), text(moved));
}

}  // namespace
}  // namespace tavro::shell
