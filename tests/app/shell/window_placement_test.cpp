// Where the windows open on a private X server without a window manager, so nothing but the
// program keeps them on the screen: the overlay, the settings window, the tutor window and the
// result card each lie whole on the screen, at the size and place they ask for wherever that
// fits, and the overlay stays above the others. Runs at the test screen's usual size and again on a small one (TAVRO_XVFB_SCREEN).
// With TAVRO_SHOT_DIR set, the whole screen is kept there as a PNG to look at.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "gtk/vision_windows.hpp"
#include "tavro/shell/shell.hpp"
#include "tavro/testing/temp_dir.hpp"
#include "window_driving.hpp"

// Last: Xlib's macros (Status, None) would clash with the names above.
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

// The top-level windows from the bottom of the stack to its top.
std::vector<::Window> stacking() {
  Display* dpy = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  std::vector<::Window> out;
  if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n)) out.assign(children, children + n);
  if (children) XFree(children);
  return out;
}

std::ptrdiff_t stack_index(Shell& shell, const std::string& label) {
  const ::Window xid = GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(ShellAccess::window(shell, label))));
  const auto order = stacking();
  return std::find(order.begin(), order.end(), xid) - order.begin();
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
  }

  // Waits until the window is on the screen and the X server has settled its geometry.
  GdkRectangle shown(const std::string& label) {
    EXPECT_TRUE(spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(ShellAccess::window(shell, label))); }, 10s))
        << label;
    gdk_display_sync(gdk_display_get_default());
    spin_until([] { return false; }, 200ms);
    return outer_rect(shell, label);
  }

  void expect_on_screen(const GdkRectangle& r, const std::string& label) {
    EXPECT_TRUE(r.width > 0 && r.height > 0 && r.x >= 0 && r.y >= 0 && r.x + r.width <= screen.width &&
                r.y + r.height <= screen.height)
        << label << " at " << text(r) << " on a " << screen.width << "x" << screen.height << " screen";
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
  GdkRectangle screen{};
};

TEST_F(WindowPlacement, TheStartWindowsAndTheTutorOpenWholeOnTheScreen) {
  // Each window at its asked size and place where the screen has room, else shrunk to it and
  // moved the least it takes.
  struct Expected {
    WindowSpec spec;
    int x, y;  // where it was asked to be; centred when it has no place
  };
  const WindowSpec tutor = tutor_window_spec();
  const Expected windows[] = {{overlay_window_spec(), 80, 80},
                              {settings_window_spec(), 820, 80},
                              {tutor, (screen.width - std::min(tutor.width, screen.width)) / 2,
                               (screen.height - std::min(tutor.height, screen.height)) / 2}};
  for (const auto& w : windows) ASSERT_TRUE(shell.create_window(w.spec)) << w.spec.label;
  for (const auto& w : windows) {
    const GdkRectangle r = shown(w.spec.label);
    expect_on_screen(r, w.spec.label);
    const int width = std::max(std::min(w.spec.width, screen.width), w.spec.min_width);
    const int height = std::max(std::min(w.spec.height, screen.height), w.spec.min_height);
    EXPECT_EQ(text(r), text({std::min(w.x, screen.width - width), std::min(w.y, screen.height - height), width, height}))
        << w.spec.label;
  }
  // The overlay stays above the windows that opened after it, and above one shown again.
  EXPECT_GT(stack_index(shell, "overlay"), stack_index(shell, "settings"));
  EXPECT_GT(stack_index(shell, "overlay"), stack_index(shell, "tutor"));
  shell.hide_window("settings");
  shell.show_window("settings", /*focus=*/true, /*unminimize=*/true);
  gdk_display_sync(gdk_display_get_default());
  EXPECT_GT(stack_index(shell, "overlay"), stack_index(shell, "settings"));
  keep_screenshot("start-windows");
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
  spin_until([] { return false; }, 300ms);
  r = outer_rect(shell, "vision-card");
  expect_on_screen(r, "vision-card moved");
  EXPECT_EQ(text(r), text({screen.width - 50 - 16 - 380, 30, 380, 280}));
  keep_screenshot("card");
}

}  // namespace
}  // namespace tavro::shell
