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

gboolean on_mapped(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto& w = *static_cast<Shell::Window*>(data);
  if (!w.placement) return FALSE;
  const FrameExtents frame = frame_of(widget);
  w.frame = frame;
  if (w.decorated && frame != FrameExtents{}) g_known_frame = frame;
  if (frame == w.placement->frame) return FALSE;
  w.placement->frame = frame;
  const ScreenRect at = place_window(*w.placement, desktop_monitors());
  GtkWindow* win = GTK_WINDOW(widget);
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

void cover_monitor(Shell::Window& w, const WindowSpec& spec) {
  GtkWindow* win = GTK_WINDOW(w.window);
  GdkDisplay* display = gtk_widget_get_display(w.window);
  // Only a monitor the toolkit knows can be asked for; on one it lacks (a split screen) the
  // window keeps its geometry and the origin reports still hold.
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkRectangle g{};
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &g);
    if (g.x == spec.x.value_or(0) && g.y == spec.y.value_or(0) && g.width == spec.width && g.height == spec.height) {
      gtk_window_fullscreen_on_monitor(win, gtk_widget_get_screen(w.window), i);
      break;
    }
  }
  g_signal_connect(w.window, "configure-event", G_CALLBACK(on_configured), &w);
  g_signal_connect(w.window, "map-event", G_CALLBACK(on_configured), &w);
}

}  // namespace tavro::shell
