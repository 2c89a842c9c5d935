// The screen-region windows with real WebKit windows on a private X server split into two
// RandR monitors: one selection window per monitor exactly over it and above every other
// window, taking the keyboard but not the user's focus, the card beside the region, reused,
// and never taking the focus, and the whole flow capturing through them (the selection
// windows and, with protection on, the overlay leave the screen before it is read).
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "gtk/app.hpp"
#include "gtk/desktop.hpp"
#include "gtk/vision_windows.hpp"
#include "tavro/app/preferences.hpp"
#include "screen_text.hpp"
#include "tavro/core/diag.hpp"
#include "tavro/shell/shell.hpp"
#include "tavro/testing/temp_dir.hpp"
#include "tavro/vision/flow.hpp"
#include "tavro/vision/held_frames.hpp"
#include "window_driving.hpp"
#include "x_frames.hpp"

// Last: Xlib's macros (Status, None) would clash with the names above.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace tavro::shell {

namespace {

using namespace std::chrono_literals;

std::string card_text(Shell& shell) {
  if (!shell.has_window("vision-card")) return "";
  return eval(ShellAccess::view(shell, "vision-card"),
              "String((document.querySelector('#content .translated') || {}).textContent)")
      .value_or("");
}

// The strip a panel takes off the top of the screen (the work area's top).
int panel_height() {
  Display* dpy = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  Atom type = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  int top = 0;
  if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "_NET_WORKAREA", False), 0, 4, False,
                         AnyPropertyType, &type, &format, &n, &after, &data) == Success && data && n >= 2)
    top = static_cast<int>(reinterpret_cast<const long*>(data)[1]);
  if (data) XFree(data);
  return top;
}

Display* xdisplay() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

::Window xid_of(GtkWidget* window) {
  GdkWindow* gdk = gtk_widget_get_window(window);
  return gdk ? GDK_WINDOW_XID(gdk) : 0;
}

// The top-level window shown topmost at a point of the screen, as the X server stacks them
// (a window that a window manager takes away meanwhile is passed over).
::Window topmost_at(int x, int y) {
  Display* dpy = xdisplay();
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n)) return 0;
  ::Window found = 0;
  gdk_x11_display_error_trap_push(gdk_display_get_default());
  for (unsigned i = n; i-- > 0 && !found;) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(dpy, children[i], &a) || a.map_state != IsViewable || a.c_class == InputOnly) continue;
    const int w = a.width + 2 * a.border_width, h = a.height + 2 * a.border_width;
    if (x >= a.x && y >= a.y && x < a.x + w && y < a.y + h) found = children[i];
  }
  gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
  if (children) XFree(children);
  return found;
}

// The window a window manager says has the focus.
::Window active_window() {
  Display* dpy = xdisplay();
  Atom type = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  ::Window w = 0;
  if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False), 0, 1, False,
                         AnyPropertyType, &type, &format, &n, &after, &data) == Success && data && n == 1)
    w = static_cast<::Window>(reinterpret_cast<const unsigned long*>(data)[0]);
  if (data) XFree(data);
  return w;
}

// A window's size as the X server has it (a tiling window manager changes it in its own time).
std::pair<int, int> server_size(GtkWidget* window) {
  XWindowAttributes a{};
  if (!XGetWindowAttributes(xdisplay(), xid_of(window), &a)) return {0, 0};
  return {a.width, a.height};
}

// The mean brightness (0-255) of a rectangle of the screen.
double brightness(int x, int y, int w, int h) {
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, w, h);
  if (!shot) return -1;
  const int stride = gdk_pixbuf_get_rowstride(shot), channels = gdk_pixbuf_get_n_channels(shot);
  const guchar* p = gdk_pixbuf_read_pixels(shot);
  double sum = 0;
  for (int row = 0; row < h; ++row)
    for (int col = 0; col < w; ++col) {
      const guchar* px = p + row * stride + col * channels;
      sum += (px[0] + px[1] + px[2]) / 3.0;
    }
  g_object_unref(shot);
  return sum / (w * h);
}

class VisionWindows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The monitors must exist before GDK reads them.
    screen_ = new vision::testing::TestScreen();
    ASSERT_TRUE(screen_->ok());
    ASSERT_TRUE(screen_->split_into_two_monitors());
    gtk_init(nullptr, nullptr);
    mark_main_thread();
  }
  static void TearDownTestSuite() { delete screen_; }

  VisionWindows() {
    // The pages' own reads answer null, which they take as "keep the default".
    shell.set_dispatcher([](std::string, Json, std::string, CommandReply reply) { reply(Json(nullptr)); });
  }

  // The region flow through the program's windows, on a thread of its own as the command
  // runs it, while this thread turns the main loop.
  Result<vision::VisionResult> capture(App& app, const vision::Region& region, const vision::Region& monitor,
                                       bool content_protected) {
    RecordingSink events;
    vision::FlowEnv env;
    env.events = &events;
    env.windows = &app;
    env.translator_ready = [] { return true; };
    env.target_lang = [] { return std::string("pt"); };
    env.history_enabled = [] { return false; };
    env.content_protected = [content_protected] { return content_protected; };
    env.active_provider = [] { return std::string("ollama"); };
    env.model_for = [](const std::string&) { return std::string("m"); };
    env.translate = [](const vision::VisionTranslateJob& job) -> Result<std::string> { return "PT: " + job.text; };
    std::optional<Result<vision::VisionResult>> outcome;
    std::atomic<bool> done{false};
    std::thread flow([&] {
      outcome.emplace(vision::vision_capture_flow(env, region, monitor));
      done = true;
    });
    const bool ended = spin_until([&] { return done.load(); }, kPatience);
    flow.join();
    if (!ended) return fail(std::string("the flow did not end"));
    return std::move(*outcome);
  }

  // Whether the window comes to stand there: a window manager places and moves a window in
  // its own time, which on a loaded machine can be seconds.
  bool placed_at(const std::string& label, std::pair<int, int> where) {
    return spin_until([&] { return shell.window_position(label) == where; }, kPatience);
  }
  std::string at_text(const std::string& label) {
    const auto at = shell.window_position(label);
    return at ? "at " + std::to_string(at->first) + "," + std::to_string(at->second) : "no window";
  }

  // A window of another program the user is typing into, focused under a window manager.
  GtkWidget* open_users_window() {
    GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(w), "user's window");
    gtk_window_set_default_size(GTK_WINDOW(w), 500, 400);
    gtk_window_move(GTK_WINDOW(w), 40, 60);
    gtk_container_add(GTK_CONTAINER(w), gtk_entry_new());
    gtk_widget_show_all(w);
    gtk_window_present(GTK_WINDOW(w));
    EXPECT_TRUE(spin_until(
        [&] {
          GdkWindow* g = gtk_widget_get_window(w);
          return g && gdk_window_is_viewable(g) && (!window_manager_running() || gtk_window_is_active(GTK_WINDOW(w)));
        },
        kPatience));
    return w;
  }

  // Whether the selection window stands at the point a drag starts from, where the window
  // manager leaves it, its page ready, and the page told where it lies: the pointer's
  // gestures reach that page, in their order, however late it handles them.
  bool ready_for_a_drag(const std::string& label, int x, int y) {
    const bool there = spin_until([&] {
      return viewable(label) &&
             eval(ShellAccess::view(shell, label), "document.readyState").value_or("") == "complete" &&
             topmost_at(x, y) == top_level_of(xid_of(GTK_WIDGET(ShellAccess::window(shell, label))));
    }, kPatience);
    return there && window_manager_caught_up();
  }

  bool viewable(const std::string& label) {
    if (!shell.has_window(label)) return false;
    GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(ShellAccess::window(shell, label)));
    return g && gdk_window_is_viewable(g);
  }

  static vision::testing::TestScreen* screen_;
  tavro::testing::ScopedDataDir data;
  Shell shell;
  VisionWindowHost host{shell};
};
vision::testing::TestScreen* VisionWindows::screen_ = nullptr;

TEST_F(VisionWindows, OneSelectionWindowPerMonitorAtItsPlaceAndAllCloseTogether) {
  auto monitors = host.monitors();
  ASSERT_TRUE(monitors.ok()) << monitors.error();
  ASSERT_EQ(monitors->size(), 2u);

  for (int round = 0; round < 2; ++round) {  // a second opening replaces the first
    ASSERT_TRUE(vision::open_snip_windows(host).ok());
    ASSERT_TRUE(spin_until([&] { return shell.has_window("snip-0") && shell.has_window("snip-1"); }, kPatience));
  }
  for (std::size_t i = 0; i < 2; ++i) {
    const std::string label = "snip-" + std::to_string(i);
    const auto& m = (*monitors)[i];
    // Exactly over its monitor, over a panel's strip too, whatever the window manager.
    const std::pair<int, int> origin{static_cast<int>(m.x), static_cast<int>(m.y)};
    EXPECT_TRUE(spin_until([&] { return viewable(label) && shell.window_position(label) == origin; }, kPatience))
        << label << " " << at_text(label);
    int width = 0, height = 0;
    gtk_window_get_size(ShellAccess::window(shell, label), &width, &height);
    EXPECT_EQ(width, static_cast<int>(m.w)) << label;
    EXPECT_EQ(height, static_cast<int>(m.h)) << label;
    const std::string uri = webkit_web_view_get_uri(ShellAccess::view(shell, label));
    EXPECT_NE(uri.find("snip.html?mx=" + std::to_string(m.x) + "&my=0&label=" + label), std::string::npos) << uri;
  }
  host.close_snip_windows();
  EXPECT_TRUE(spin_until([&] { return !shell.has_window("snip-0") && !shell.has_window("snip-1"); }, kPatience));
}

// The selection lies above every window on its monitor: the user's, the panel's strip, and
// the overlay, which stays above the others. It takes the keyboard (Esc ends it) without
// taking the focus from the user's window, and a tiling window manager leaves that window's
// tile as it was, with the overlay and the selection open and after.
TEST_F(VisionWindows, TheSelectionLiesAboveEveryWindowAndLeavesTheUsersWindowAsItWas) {
  GtkWidget* user = open_users_window();
  // A tiling window manager gives it a tile, in its own time: never the size it asked for here.
  const char* desktop = std::getenv("TAVRO_DESKTOP");
  if (desktop && std::string(desktop) == "i3") {
    ASSERT_TRUE(spin_until([&] { return server_size(user) != std::pair{500, 400}; }, kPatience)) << "never tiled";
  }
  const auto user_size = server_size(user);
  int cancels = 0;
  shell.set_dispatcher([&](std::string cmd, Json, std::string, CommandReply reply) {
    if (cmd == "vision_cancel_snip") {
      ++cancels;
      host.close_snip_windows();
    }
    reply(Json(nullptr));
  });
  WindowSpec overlay = overlay_window_spec();
  overlay.x = 40;
  overlay.y = 100;
  ASSERT_TRUE(shell.create_window(overlay));
  ASSERT_TRUE(spin_until([&] { return viewable("overlay"); }, kPatience));
  App app(shell);
  ASSERT_TRUE(app.open_snip_windows().ok());
  ASSERT_TRUE(spin_until([&] { return viewable("snip-0") && viewable("snip-1"); }, kPatience));
  for (const char* label : {"snip-0", "snip-1"})
    ASSERT_TRUE(spin_until([&] {
      return eval(ShellAccess::view(shell, label), "document.readyState").value_or("") == "complete";
    }, kPatience)) << label;

  struct Spot {
    const char* what;
    int x, y;
    const char* label;
  };
  const Spot spots[] = {
      {"the overlay", 40 + 360, 100 + 90, "snip-0"},
      {"the panel's strip", 300, 4, "snip-0"},
      {"the user's window", 100, 420, "snip-0"},
      {"the panel's strip on the other monitor", 640 + 300, 4, "snip-1"},
      {"the other monitor", 640 + 300, 400, "snip-1"},
  };
  for (const auto& s : spots) {
    const ::Window snip = top_level_of(xid_of(GTK_WIDGET(ShellAccess::window(shell, s.label))));
    EXPECT_TRUE(spin_until([&] { return topmost_at(s.x, s.y) == snip; }, kPatience))
        << s.what << ": 0x" << std::hex << topmost_at(s.x, s.y) << " over the selection 0x" << snip;
  }

  ASSERT_EQ(std::system("xdotool key Escape"), 0);
  EXPECT_TRUE(spin_until([&] { return !shell.has_window("snip-0") && !shell.has_window("snip-1"); }, kPatience))
      << "Esc did not reach the selection";
  EXPECT_GE(cancels, 1);
  if (window_manager_running()) {
    EXPECT_TRUE(spin_until([&] { return gtk_window_is_active(GTK_WINDOW(user)); }, kPatience))
        << "the focus left the user's window for 0x" << std::hex << active_window();
  }
  EXPECT_TRUE(spin_until([&] { return server_size(user) == user_size; }, kPatience))
      << server_size(user).first << "x" << server_size(user).second << ", was " << user_size.first << "x"
      << user_size.second;
  gtk_widget_destroy(user);
}

// A result card, new, shown again with the next result, or brought back after it was
// closed, never takes the focus from the window the user is typing into.
TEST_F(VisionWindows, TheCardNeverTakesTheFocusFromTheUsersWindow) {
  if (!window_manager_running()) GTEST_SKIP() << "no window manager hands out the focus";
  GtkWidget* user = open_users_window();
  vision::VisionResult result{"Good morning", "Bom dia", {100, 50, 400, 80}, 640, 0, false};
  for (const char* round : {"a new card", "the card shown again", "the card brought back"}) {
    if (std::string(round) == "the card brought back") {
      shell.hide_window("vision-card");
      ASSERT_TRUE(spin_until([&] { return !viewable("vision-card"); }, kPatience));
      // Closed as a user closes it: the window manager has let it go before the next result
      // comes, as it has by the time a person has drawn another region.
      ASSERT_TRUE(window_manager_caught_up());
    }
    result.translated = round;
    ASSERT_TRUE(host.show_vision_card(result, 640 + 100, 50).ok());
    ASSERT_TRUE(spin_until([&] { return viewable("vision-card") && card_text(shell) == round; }, kPatience)) << round;
    // A window manager hands the focus out as it maps or raises a window: once it has dealt
    // with all the program asked of it, the user's window still has it.
    EXPECT_TRUE(window_manager_caught_up()) << round;
    EXPECT_TRUE(gtk_window_is_active(GTK_WINDOW(user))) << round;
    EXPECT_FALSE(gtk_window_is_active(ShellAccess::window(shell, "vision-card"))) << round;
  }
  gtk_widget_destroy(user);
}

TEST_F(VisionWindows, TheCardOpensBesideTheRegionAndIsReusedForTheNextResult) {
  vision::VisionResult result{"Good morning", "Bom dia", {100, 50, 400, 80}, 640, 0, false};
  ASSERT_TRUE(host.show_vision_card(result, 640 + 100, 50).ok());
  ASSERT_TRUE(shell.has_window("vision-card"));
  // Right of the region it would pass the right monitor's edge, and left of it cross onto the
  // other monitor: it stands under the region, whole on the region's monitor.
  EXPECT_TRUE(placed_at("vision-card", {640 + 100, 50 + 80 + 16})) << at_text("vision-card");
  EXPECT_TRUE(spin_until([&] { return card_text(shell) == "Bom dia"; }, kPatience)) << card_text(shell);

  result.translated = "Boa noite";
  result.region = {0, 5, 2, 10};
  ASSERT_TRUE(host.show_vision_card(result, 0, 5).ok());
  EXPECT_TRUE(spin_until([&] { return card_text(shell) == "Boa noite"; }, kPatience)) << card_text(shell);
  EXPECT_TRUE(placed_at("vision-card", {20, std::max(20, panel_height())})) << at_text("vision-card");
  EXPECT_EQ(shell.window_labels().size(), 1u);

  // Its close button only hides it, and the page waits again; the next result shows that page
  // at its new place instead of loading a new one.
  eval(ShellAccess::view(shell, "vision-card"), "document.getElementById('close').click()");
  ASSERT_TRUE(spin_until([&] { return !shell.window_visible("vision-card"); }, kPatience));
  ASSERT_TRUE(shell.has_window("vision-card"));
  EXPECT_EQ(card_text(shell), "undefined") << "no translation is left on the hidden card";
  result.translated = "Boa tarde";
  result.region = {100, 50, 400, 80};
  ASSERT_TRUE(host.show_vision_card(result, 640 + 100, 50).ok());
  EXPECT_TRUE(spin_until([&] { return card_text(shell) == "Boa tarde" && shell.window_visible("vision-card"); }, kPatience))
      << card_text(shell);
  EXPECT_TRUE(placed_at("vision-card", {640 + 100, 50 + 80 + 16})) << at_text("vision-card");

  // Closed by the window manager (as Alt+F4 does), the page is not told but waits again all the same.
  gtk_window_close(ShellAccess::window(shell, "vision-card"));
  ASSERT_TRUE(spin_until([&] { return !shell.window_visible("vision-card"); }, kPatience));
  EXPECT_TRUE(spin_until([&] { return card_text(shell) == "undefined"; }, kPatience)) << card_text(shell);
}

TEST_F(VisionWindows, TheFlowCapturesWhatIsUnderTheSelectionAndTheProtectedOverlay) {
  const char* sentence = "Good morning everyone";
  const auto picture = vision::testing::render_text(sentence, 40);
  screen_->show(picture, 640 + 40, 200);
  // The overlay sits right on the text; with protection on it must be away while capturing.
  WindowSpec overlay = overlay_window_spec();
  overlay.x = 640 + 40;
  overlay.y = 200;
  ASSERT_TRUE(shell.create_window(overlay));
  App app(shell);
  RecordingSink sink;
  ASSERT_TRUE(app::set_content_protected(app, sink, true));
  ASSERT_TRUE(app.open_snip_windows().ok());
  // The selection and the overlay are up over the text when the capture starts.
  ASSERT_TRUE(spin_until([&] {
    return viewable("snip-0") && viewable("snip-1") && viewable("overlay") &&
           eval(ShellAccess::view(shell, "snip-1"), "document.readyState").value_or("") == "complete";
  }, kPatience));

  const vision::Region region{40, 200, static_cast<std::uint32_t>(picture.width),
                              static_cast<std::uint32_t>(picture.height)};
  const auto outcome = capture(app, region, vision::Region{640, 0, 0, 0}, /*content_protected=*/true);
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  EXPECT_EQ(outcome->original, sentence);
  EXPECT_EQ(outcome->translated, std::string("PT: ") + sentence);
  EXPECT_FALSE(shell.has_window("snip-0"));
  EXPECT_FALSE(shell.has_window("snip-1"));
  EXPECT_TRUE(shell.window_visible("overlay")) << "brought back after the capture";
  ASSERT_TRUE(shell.has_window("vision-card"));
  // Beside the text where the monitor has room for the card, else under it: never over it.
  const int right = 640 + 40 + picture.width + 16;
  const std::pair<int, int> beside{right, 200}, under{640 + 40, 200 + picture.height + 16};
  EXPECT_TRUE(placed_at("vision-card", right + 380 <= 1280 ? beside : under)) << at_text("vision-card");
  EXPECT_TRUE(spin_until([&] { return card_text(shell) == std::string("PT: ") + sentence; }, kPatience));
}

// The program's windows, noting every result handed to the card. (Xlib's Status macro hides
// the project's name for what the window operations answer.)
using Done = Result<void, std::string>;
class CardWatch final : public vision::VisionWindows {
 public:
  explicit CardWatch(vision::VisionWindows& windows) : windows_(windows) {}
  Done open_snip_windows() override { return windows_.open_snip_windows(); }
  void close_snip_windows() override { windows_.close_snip_windows(); }
  Done show_vision_card(const vision::VisionResult& result, std::int64_t left, std::int64_t top) override {
    {
      std::lock_guard lock(mutex_);
      shown_.push_back(result.translated);
    }
    return windows_.show_vision_card(result, left, top);
  }
  void hide_for_capture(bool hidden) override { windows_.hide_for_capture(hidden); }
  std::vector<std::string> shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  vision::VisionWindows& windows_;
  std::mutex mutex_;
  std::vector<std::string> shown_;
};

// Two protected flows overlap: the first hides the overlay and pauses, a second one begins
// (which ends the first's pause) and hides it too before the first lets go of it. The second
// flow's capture runs with the overlay still hidden, and the overlay comes back once both ended.
TEST_F(VisionWindows, TheOverlayStaysHiddenForACaptureWhileAnEarlierFlowEnds) {
  vision::drop_held_frames();  // the screen is read, not a picture a selection held
  ASSERT_TRUE(shell.create_window(overlay_window_spec()));
  ASSERT_TRUE(spin_until([&] { return viewable("overlay"); }, kPatience));
  App app(shell);
  // The first flow lets go of its hide only once the second has asked for its own.
  struct Overlap final : vision::VisionWindows {
    explicit Overlap(vision::VisionWindows& w) : windows(w) {}
    Done open_snip_windows() override { return windows.open_snip_windows(); }
    void close_snip_windows() override { windows.close_snip_windows(); }
    Done show_vision_card(const vision::VisionResult& r, std::int64_t x, std::int64_t y) override {
      return windows.show_vision_card(r, x, y);
    }
    void hide_for_capture(bool hidden) override {
      if (!hidden && std::this_thread::get_id() == first_flow)
        while (hides.load() < 2) std::this_thread::sleep_for(2ms);
      windows.hide_for_capture(hidden);
      if (hidden) ++hides;
    }
    vision::VisionWindows& windows;
    std::thread::id first_flow;
    std::atomic<int> hides{0};
  } windows(app);
  std::atomic<bool> first_ended{false};
  std::optional<bool> overlay_shown_at_capture;
  RecordingSink events;
  vision::FlowEnv env;
  env.events = &events;
  env.windows = &windows;
  env.content_protected = [] { return true; };
  env.history_enabled = [] { return false; };
  // Both flows end at their capture, which reports whether the overlay was on the screen.
  env.capture = [&](const vision::CaptureRequest&) -> Result<std::vector<std::uint8_t>> {
    while (!first_ended) std::this_thread::sleep_for(2ms);
    auto visible = std::make_shared<std::promise<bool>>();
    auto answer = visible->get_future();
    post_to_main([&, visible] { visible->set_value(shell.window_visible("overlay")); });
    overlay_shown_at_capture = answer.get();
    return fail(std::string("enough"));
  };
  vision::FlowEnv first_env = env;
  first_env.snip_close_wait = kPatience;  // until the second flow begins
  env.snip_close_wait = 0ms;
  const vision::Region region{10, 10, 50, 20}, monitor{0, 0, 0, 0};
  std::atomic<int> ended{0};
  std::thread first([&] {
    (void)vision::vision_capture_flow(first_env, region, monitor);
    first_ended = true;
    ++ended;
  });
  windows.first_flow = first.get_id();
  const bool first_hid = spin_until([&] { return windows.hides.load() == 1; }, kPatience);
  std::thread second([&] {
    if (first_hid) (void)vision::vision_capture_flow(env, region, monitor);
    first_ended = true;
    ++ended;
  });
  const bool both_ended = spin_until([&] { return ended.load() == 2; }, kPatience);
  first.join();
  second.join();
  ASSERT_TRUE(first_hid);
  ASSERT_TRUE(both_ended);
  ASSERT_TRUE(overlay_shown_at_capture.has_value());
  EXPECT_FALSE(*overlay_shown_at_capture) << "the second capture read the screen with the overlay on it";
  EXPECT_TRUE(shell.window_visible("overlay")) << "brought back once both flows ended";
}

// The card closes itself (its countdown, or its own close button) while another window holds
// the toolkit's grab, as the tray's menu does while it is open: it leaves the screen all the same.
TEST_F(VisionWindows, TheCardClosesItselfWhileAMenuIsOpen) {
  vision::VisionResult result{"", "", {100, 50, 400, 80}, 640, 0, false};
  ASSERT_TRUE(host.show_vision_card(result, 640 + 100, 50).ok());
  ASSERT_TRUE(spin_until([&] {
    return viewable("vision-card") &&
           eval(ShellAccess::view(shell, "vision-card"), "document.readyState").value_or("") == "complete";
  }, kPatience));
  GtkWidget* menu_window = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_window_move(GTK_WINDOW(menu_window), 600, 500);
  gtk_window_set_default_size(GTK_WINDOW(menu_window), 120, 80);
  gtk_widget_show_all(menu_window);
  gtk_grab_add(menu_window);
  eval(ShellAccess::view(shell, "vision-card"), "document.getElementById('close').click(); 0");
  EXPECT_TRUE(spin_until([&] { return !shell.window_visible("vision-card") && !viewable("vision-card"); }, kPatience))
      << "the card stayed on the screen";
  EXPECT_TRUE(spin_until([&] { return card_text(shell) == "undefined"; }, kPatience)) << card_text(shell);
  gtk_grab_remove(menu_window);
  gtk_widget_destroy(menu_window);
}

// Ctrl+Alt+T and a drag, then Ctrl+Alt+T and a second drag while the first region's text is
// still with a slow translator: the second region is read and its card shown, and the first
// card never appears, not even once its translation is done.
TEST_F(VisionWindows, ASecondDragWhileTheFirstIsTranslatingShowsOnlyTheSecondCard) {
  const char* first_text = "Good morning everyone";
  const char* second_text = "Bright yellow bananas";
  const auto first_picture = vision::testing::render_text(first_text, 40);
  const auto second_picture = vision::testing::render_text(second_text, 40);
  const int left = 640 + 40, first_top = 150, second_top = 450;
  screen_->clear();
  screen_->show(first_picture, left, first_top);
  screen_->show(second_picture, left, second_top);

  App app(shell);
  CardWatch windows(app);
  RecordingSink events;
  std::atomic<int> translations{0};
  std::atomic<bool> first_translating{false}, let_first_go{false};
  vision::FlowEnv env;
  env.events = &events;
  env.windows = &windows;
  env.translator_ready = [] { return true; };
  env.target_lang = [] { return std::string("pt"); };
  env.history_enabled = [] { return false; };
  env.content_protected = [] { return false; };
  env.active_provider = [] { return std::string("ollama"); };
  env.model_for = [](const std::string&) { return std::string("m"); };
  // The first text's translator answers only when the test lets it.
  env.translate = [&](const vision::VisionTranslateJob& job) -> Result<std::string> {
    if (translations++ == 0) {
      first_translating = true;
      while (!let_first_go) std::this_thread::sleep_for(2ms);
    }
    return "PT: " + job.text;
  };
  // vision_capture as the program runs it: on a thread of its own, answering the page.
  std::mutex outcomes_mutex;
  std::vector<std::optional<Result<vision::VisionResult>>> outcomes;  // in the order of the drags
  std::vector<std::thread> flows;
  shell.set_dispatcher([&](std::string cmd, Json args, std::string, CommandReply reply) {
    if (cmd != "vision_capture") return reply(Json(nullptr));
    const Json& r = args["region"];
    const Json& m = args["monitor"];
    const vision::Region region{r.value("x", 0), r.value("y", 0), r.value("w", 0u), r.value("h", 0u)};
    const vision::Region monitor{m.value("x", 0), m.value("y", 0), 0, 0};
    std::size_t index;
    {
      std::lock_guard lock(outcomes_mutex);
      index = outcomes.size();
      outcomes.emplace_back();
    }
    flows.emplace_back([&, index, region, monitor, reply = std::move(reply)] {
      auto outcome = vision::vision_capture_flow(env, region, monitor);
      reply(outcome ? Result<Json, std::string>(Json(nullptr)) : Result<Json, std::string>(fail(outcome.error())));
      std::lock_guard lock(outcomes_mutex);
      outcomes[index] = std::move(outcome);
    });
  });
  auto all_ended = [&] {
    std::lock_guard lock(outcomes_mutex);
    return outcomes.size() == 2 &&
           std::all_of(outcomes.begin(), outcomes.end(), [](const auto& o) { return o.has_value(); });
  };
  auto select = [&](int top, const vision::testing::Picture& picture) {
    ASSERT_TRUE(app.open_snip_windows().ok());
    ASSERT_TRUE(ready_for_a_drag("snip-1", left + 4, top + 4));
    const std::string drag = "xdotool mousemove " + std::to_string(left + 4) + " " + std::to_string(top + 4) +
                             " sleep 0.2 mousedown 1 sleep 0.2 mousemove " + std::to_string(left + picture.width / 2) +
                             " " + std::to_string(top + picture.height / 2) + " sleep 0.2 mousemove " +
                             std::to_string(left + picture.width - 4) + " " + std::to_string(top + picture.height - 4) +
                             " sleep 0.2 mouseup 1";
    ASSERT_EQ(std::system(drag.c_str()), 0);
  };

  // The flows' threads are joined before any assertion ends the test.
  select(first_top, first_picture);
  const bool first_waits = spin_until([&] { return first_translating.load(); }, kPatience);
  if (first_waits) select(second_top, second_picture);
  const std::string second_card = std::string("PT: ") + second_text;
  const bool second_shown =
      first_waits && spin_until([&] { return card_text(shell) == second_card && shell.window_visible("vision-card"); }, kPatience);
  let_first_go = true;
  const bool ended = spin_until(all_ended, kPatience);
  for (auto& f : flows) f.join();
  ASSERT_TRUE(first_waits) << "the first region reached no translator";
  ASSERT_TRUE(second_shown) << card_text(shell);
  ASSERT_TRUE(ended);
  EXPECT_EQ(windows.shown(), std::vector<std::string>{second_card});
  EXPECT_EQ(card_text(shell), second_card);
  ASSERT_FALSE(outcomes[0]->ok());
  EXPECT_EQ(outcomes[0]->error(), "substituída por uma região mais nova");
  ASSERT_TRUE(outcomes[1]->ok()) << outcomes[1]->error();
  EXPECT_EQ((*outcomes[1])->original, second_text);
  EXPECT_TRUE(events.events().empty());
}

// A drag over text on the screen reads that text, wherever the window manager put the
// selection window (under a panel it may sit below the strip). Without a compositor the
// selection shows the screen as it was when it opened under its dim layer, and the capture
// reads that same picture even when the screen has changed since.
TEST_F(VisionWindows, ADragOverTextReadsWhatTheSelectionShows) {
  const char* sentence = "Good morning everyone";
  const auto picture = vision::testing::render_text(sentence, 40);
  const int left = 640 + 40, top = 200;
  screen_->clear();
  screen_->show(picture, left, top);
  std::optional<Json> asked;
  shell.set_dispatcher([&](std::string cmd, Json args, std::string, CommandReply reply) {
    if (cmd == "vision_capture") asked = std::move(args);
    reply(Json(nullptr));
  });
  App app(shell);
  ASSERT_TRUE(app.open_snip_windows().ok());
  ASSERT_TRUE(ready_for_a_drag("snip-1", left + 4, top + 4));

  // The text shows through the dim layer, or is painted under it: never a blacked-out screen.
  EXPECT_TRUE(spin_until([&] { return brightness(left + 2, top + 2, picture.width - 4, picture.height - 4) > 100; }, kPatience))
      << "brightness " << brightness(left + 2, top + 2, picture.width - 4, picture.height - 4);

  const std::string drag = "xdotool mousemove " + std::to_string(left + 4) + " " + std::to_string(top + 4) +
                           " sleep 0.2 mousedown 1 sleep 0.2 mousemove " + std::to_string(left + picture.width / 2) + " " +
                           std::to_string(top + picture.height / 2) + " sleep 0.2 mousemove " +
                           std::to_string(left + picture.width - 4) + " " + std::to_string(top + picture.height - 4) +
                           " sleep 0.2 mouseup 1";
  ASSERT_EQ(std::system(drag.c_str()), 0);
  ASSERT_TRUE(spin_until([&] { return asked.has_value(); }, kPatience)) << "the page asked for no capture";
  const Json& r = (*asked)["region"];
  const Json& m = (*asked)["monitor"];
  const vision::Region region{r.value("x", 0), r.value("y", 0), r.value("w", 0u), r.value("h", 0u)};
  const vision::Region monitor{m.value("x", 0), m.value("y", 0), 0, 0};
  EXPECT_EQ(monitor.x, 640);
  EXPECT_NEAR(region.y, top - monitor.y + 4, 2) << "measured from the monitor's origin";

  // The screen changes after the selection opened (and the pointer leaves it).
  ASSERT_EQ(std::system("xdotool mousemove 5 700"), 0);
  const char* later = "Bright yellow bananas";
  screen_->clear();
  screen_->show(vision::testing::render_text_box(later, 40, picture.width, picture.height), left, top);
  const bool composited = gdk_screen_is_composited(gdk_screen_get_default());
  const auto outcome = capture(app, region, monitor, /*content_protected=*/false);
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  EXPECT_EQ(outcome->original, composited ? later : sentence) << asked->dump();
}

}  // namespace
}  // namespace tavro::shell
