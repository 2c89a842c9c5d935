#include "desktop.hpp"

#include <gdk/gdkx.h>

#include <optional>
#include <string>

#include "tavro/shell/shell.hpp"

namespace tavro::shell {
namespace {

std::uint32_t g_noted_time = GDK_CURRENT_TIME;
FrameExtents g_known_frame{};

// X timestamps wrap around; the later of two is the one less than half the range ahead.
std::uint32_t later(std::uint32_t a, std::uint32_t b) {
  if (a == GDK_CURRENT_TIME) return b;
  if (b == GDK_CURRENT_TIME) return a;
  return static_cast<std::int32_t>(a - b) >= 0 ? a : b;
}

GdkX11Display* x11_display() {
  GdkDisplay* d = gdk_display_get_default();
  return d && GDK_IS_X11_DISPLAY(d) ? GDK_X11_DISPLAY(d) : nullptr;
}

FrameExtents frame_of(GtkWidget* window) {
  GdkWindow* gdk = gtk_widget_get_window(window);
  if (!gdk) return {};
  GdkRectangle outer{};
  gdk_window_get_frame_extents(gdk, &outer);
  int x = 0, y = 0;
  gdk_window_get_origin(gdk, &x, &y);
  const int w = gdk_window_get_width(gdk), h = gdk_window_get_height(gdk);
  FrameExtents f{x - outer.x, 0, y - outer.y, 0};
  f.right = outer.width - w - f.left;
  f.bottom = outer.height - h - f.top;
  if (f.left < 0 || f.right < 0 || f.top < 0 || f.bottom < 0) return {};
  return f;
}

void set_least_size(GtkWindow* win, const WindowRequest& req, const ScreenRect& at) {
  if (req.min_width <= 0 && req.min_height <= 0) return;
  GdkGeometry g{};
  g.min_width = std::min(req.min_width, at.width);
  g.min_height = std::min(req.min_height, at.height);
  gtk_window_set_geometry_hints(win, nullptr, &g, GDK_HINT_MIN_SIZE);
}

GdkRectangle outer_of(GtkWidget* widget) {
  GdkRectangle outer{};
  if (GdkWindow* gdk = gtk_widget_get_window(widget)) gdk_window_get_frame_extents(gdk, &outer);
  return outer;
}

gboolean on_mapped(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto& w = *static_cast<Shell::Window*>(data);
  if (!w.placement) return FALSE;
  const FrameExtents frame = frame_of(widget);
  w.frame = frame;
  if (w.decorated && frame != FrameExtents{}) g_known_frame = frame;
  GtkWindow* win = GTK_WINDOW(widget);
  if (w.shown_before) {
    // Shown again: where it stood when it was hidden, at that size, wherever the window
    // manager would put it now (asked whatever the frame reads yet: a tiling manager may
    // still be placing it).
    gtk_window_move(win, w.placed.x, w.placed.y);
    const int width = w.placed.width - frame.left - frame.right, height = w.placed.height - frame.top - frame.bottom;
    if (width > 0 && height > 0 && (gtk_widget_get_allocated_width(widget) != width ||
                                    gtk_widget_get_allocated_height(widget) != height))
      gtk_window_resize(win, width, height);
    return FALSE;
  }
  w.shown_before = true;
  if (frame == w.placement->frame) {
    // A window manager that puts a window where it likes instead (a tiling one floats it in
    // the middle of the monitor it has the focus on) has it moved back to its place once.
    const GdkRectangle outer = outer_of(widget);
    if (outer.x != w.placed.x || outer.y != w.placed.y) gtk_window_move(win, w.placed.x, w.placed.y);
    return FALSE;
  }
  w.placement->frame = frame;
  const ScreenRect at = place_window(*w.placement, desktop_monitors());
  w.placed = outer_rect(at, frame);
  set_least_size(win, *w.placement, at);
  gtk_window_resize(win, at.width, at.height);
  gtk_window_move(win, at.x, at.y);
  return FALSE;
}

void on_composited_changed(GdkScreen*, gpointer data) { apply_compositing(*static_cast<Shell::Window*>(data)); }

void report_origin(Shell::Window& w) {
  GdkWindow* gdk = w.window ? gtk_widget_get_window(w.window) : nullptr;
  if (!gdk) return;
  int x = 0, y = 0;
  gdk_window_get_origin(gdk, &x, &y);
  const int scale = gdk_window_get_scale_factor(gdk);
  const std::pair<int, int> origin{x * scale, y * scale};
  if (w.reported_origin == origin) return;
  w.reported_origin = origin;
  deliver_event(w, "snip:origem", event_script("snip:origem", Json{{"x", origin.first}, {"y", origin.second}}));
}

gboolean on_configured(GtkWidget*, GdkEvent*, gpointer data) {
  report_origin(*static_cast<Shell::Window*>(data));
  return FALSE;
}

// No window manager hands a window over the whole monitor the focus: it takes the keyboard
// itself (Esc ends the selection), and gives it back to the window that had it once it is gone.
// Another program may hold the keyboard for a moment (a menu closing, or the window manager
// while the shortcut that opened the selection is still held down): tries a frame apart, for
// as long as a held key takes to come up (10 s).
gboolean grab_keyboard(gpointer data) {
  auto& w = *static_cast<Shell::Window*>(data);
  constexpr int kTries = 600;
  GdkWindow* gdk = w.window ? gtk_widget_get_window(w.window) : nullptr;
  GdkSeat* seat = gdk ? gdk_display_get_default_seat(gdk_window_get_display(gdk)) : nullptr;
  if (!gdk || !gdk_window_is_viewable(gdk) || !seat) {
    w.keyboard_retry = 0;
    return G_SOURCE_REMOVE;
  }
  if (w.view) gtk_widget_grab_focus(GTK_WIDGET(w.view));
  const GdkGrabStatus status =
      gdk_seat_grab(seat, gdk, GDK_SEAT_CAPABILITY_KEYBOARD, TRUE, nullptr, nullptr, nullptr, nullptr);
  if (status == GDK_GRAB_SUCCESS || ++w.keyboard_tries >= kTries) {
    w.keyboard_retry = 0;
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

gboolean on_cover_mapped(GtkWidget*, GdkEvent*, gpointer data) {
  auto& w = *static_cast<Shell::Window*>(data);
  w.keyboard_tries = 0;
  stop_keyboard_retry(w);
  if (grab_keyboard(&w) == G_SOURCE_CONTINUE) w.keyboard_retry = g_timeout_add(16, grab_keyboard, &w);
  return FALSE;
}

}  // namespace

bool window_manager_running() {
  GdkScreen* screen = gdk_screen_get_default();
  return screen && GDK_IS_X11_SCREEN(screen) &&
         gdk_x11_screen_supports_net_wm_hint(GDK_X11_SCREEN(screen), gdk_atom_intern_static_string("_NET_WM_STATE_ABOVE"));
}

std::uint32_t user_time() {
  std::uint32_t t = gtk_get_current_event_time();
  if (t != GDK_CURRENT_TIME) return t;
  if (GdkX11Display* d = x11_display()) t = gdk_x11_display_get_user_time(GDK_DISPLAY(d));
  return later(t, g_noted_time);
}

void note_user_time(std::uint32_t time) { g_noted_time = later(g_noted_time, time); }

void present(GtkWindow* window) { gtk_window_present_with_time(window, user_time()); }

FrameExtents known_frame() { return g_known_frame; }

void refit_when_mapped(Shell::Window& w) { g_signal_connect(w.window, "map-event", G_CALLBACK(on_mapped), &w); }

// The user may have moved or resized the window since it was placed (by its frame, its border,
// or a window manager's keys): that is its place from now on, kept while it is hidden.
void hide_window(Shell::Window& w) {
  if (!w.window) return;
  GdkWindow* gdk = gtk_widget_get_window(w.window);
  if (w.placement && w.shown_before && gdk && gdk_window_is_viewable(gdk)) {
    const GdkRectangle outer = outer_of(w.window);
    if (outer.width > 0 && outer.height > 0) {
      w.placed = {outer.x, outer.y, outer.width, outer.height};
      w.placement->x = outer.x;
      w.placement->y = outer.y;
      w.placement->width = gdk_window_get_width(gdk);
      w.placement->height = gdk_window_get_height(gdk);
    }
  }
  gtk_widget_hide(w.window);
}

void follow_compositing(Shell::Window& w) {
  g_signal_connect(gtk_widget_get_screen(w.window), "composited-changed", G_CALLBACK(on_composited_changed), &w);
  apply_compositing(w);
}

void stop_following_compositing(Shell::Window& w) {
  if (GdkScreen* screen = gdk_screen_get_default()) g_signal_handlers_disconnect_by_data(screen, &w);
}

void apply_compositing(Shell::Window& w) {
  if (!w.window || !w.view || !w.transparent) return;
  const bool composited = gdk_screen_is_composited(gtk_widget_get_screen(w.window));
  // The pages' own dark ground.
  const GdkRGBA clear{0, 0, 0, 0}, ground{14 / 255.0, 19 / 255.0, 31 / 255.0, 1};
  webkit_web_view_set_background_color(w.view, composited ? &clear : &ground);
  run_script(w, std::string("document.documentElement.classList.toggle('opaque-screen', ") +
                    (composited ? "false" : "true") + ");");
}

void stop_keyboard_retry(Shell::Window& w) {
  if (w.keyboard_retry != 0) g_source_remove(w.keyboard_retry);
  w.keyboard_retry = 0;
}

void cover_monitor(Shell::Window& w, const WindowSpec&) {
  g_signal_connect(w.window, "configure-event", G_CALLBACK(on_configured), &w);
  g_signal_connect(w.window, "map-event", G_CALLBACK(on_configured), &w);
  g_signal_connect(w.window, "map-event", G_CALLBACK(on_cover_mapped), &w);
}

}  // namespace tavro::shell
