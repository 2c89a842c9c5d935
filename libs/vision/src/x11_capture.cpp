// Capture through the X server: RandR 1.5 lists the monitors (including those made with
// `xrandr --setmonitor`), and the pixels come from a GetImage of the root window over an XCB
// connection, whose errors arrive as values instead of through Xlib's process-wide handler
// (which the GTK shell owns).
//
// libXext and libXrandr keep a record per open Display in lists that are not safe to change
// while another thread opens, closes or looks up a display, and capture is called from any
// thread (commands, the shortcut's flow, the window placement on the main thread). So every
// capture step runs under one process-wide lock, on one Xlib connection kept for the process:
// once it is open, no record is ever added or removed again.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "screen_picture.hpp"
#include "tavro/core/diag.hpp"
#include "tavro/vision/capture.hpp"
#include "tavro/vision/texts.hpp"

// Xlib defines Status and other plain words as macros, so it comes after every header of ours.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <xcb/xcb.h>

namespace tavro::vision {
namespace {

constexpr const char* kListStep = "listar monitores: ";
constexpr const char* kCaptureStep = "capturar monitor: ";

std::string display_name() {
  const char* d = std::getenv("DISPLAY");
  return d && *d ? d : "(DISPLAY vazio)";
}

std::mutex& capture_mutex() {
  static std::mutex m;
  return m;
}

// The process's Xlib connection for the display DISPLAY names; reopened only when DISPLAY
// names another one. Callers hold capture_mutex().
Display* shared_display() {
  static Display* dpy = nullptr;
  static std::string opened_for;
  const char* d = std::getenv("DISPLAY");
  const std::string name = d ? d : "";
  if (dpy && name == opened_for) return dpy;
  if (dpy) XCloseDisplay(dpy);
  dpy = XOpenDisplay(nullptr);
  opened_for = dpy ? name : std::string();
  return dpy;
}

struct XcbClose {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

const xcb_visualtype_t* find_visual(const xcb_screen_t* screen) {
  for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
      if (v.data->visual_id == screen->root_visual) return v.data;
    }
  }
  return nullptr;
}

const xcb_format_t* find_format(const xcb_setup_t* setup, std::uint8_t depth) {
  for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f)) {
    if (f.data->depth == depth) return f.data;
  }
  return nullptr;
}

// Absolute rectangle on the root window, already inside it. refused tells a GetImage the
// server answered with an error (a rootless XWayland's BadMatch) from the other failures.
Result<RgbaImage> read_pixels(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h, bool& refused) {
  refused = false;
  int screen_number = 0;
  std::unique_ptr<xcb_connection_t, XcbClose> conn(xcb_connect(nullptr, &screen_number));
  if (xcb_connection_has_error(conn.get()))
    return fail(std::string(kCaptureStep) + "não foi possível abrir o display X " + display_name());
  const xcb_setup_t* setup = xcb_get_setup(conn.get());
  auto it = xcb_setup_roots_iterator(setup);
  for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
  const xcb_screen_t* screen = it.data;
  const xcb_visualtype_t* visual = screen ? find_visual(screen) : nullptr;
  const xcb_format_t* format = screen ? find_format(setup, screen->root_depth) : nullptr;
  if (!visual || !format || (format->bits_per_pixel != 32 && format->bits_per_pixel != 24) ||
      visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR)
    return fail(std::string(kCaptureStep) + "formato de pixel do servidor X não suportado");

  auto cookie = xcb_get_image(conn.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, static_cast<std::int16_t>(x),
                              static_cast<std::int16_t>(y), static_cast<std::uint16_t>(w),
                              static_cast<std::uint16_t>(h), ~0u);
  xcb_generic_error_t* error = nullptr;
  std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(
      xcb_get_image_reply(conn.get(), cookie, &error), std::free);
  if (!reply) {
    const int code = error ? error->error_code : -1;
    refused = error != nullptr;
    std::free(error);
    return fail(std::string(kCaptureStep) + "GetImage recusado pelo servidor X (erro " + std::to_string(code) + ")");
  }
  const std::uint8_t* data = xcb_get_image_data(reply.get());
  const std::size_t length = static_cast<std::size_t>(xcb_get_image_data_length(reply.get()));
  const ZPixmapLayout layout{static_cast<std::uint32_t>(format->bits_per_pixel / 8), format->scanline_pad / 8u,
                             setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST, visual->red_mask,
                             visual->green_mask, visual->blue_mask};
  if (length < layout.stride(w) * h) return fail(std::string(kCaptureStep) + "imagem incompleta do servidor X");
  RgbaImage image = zpixmap_to_rgba(data, layout, w, h);
  return image;
}

}  // namespace

namespace {

// Callers hold capture_mutex().
Result<std::vector<Monitor>> list_monitors_locked() {
  Display* dpy = shared_display();
  if (!dpy) return fail("não foi possível abrir o display X " + display_name());
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XRRQueryExtension(dpy, &event_base, &error_base) || !XRRQueryVersion(dpy, &major, &minor) ||
      major < 1 || (major == 1 && minor < 5))
    return fail(std::string("o servidor X não oferece RandR 1.5"));
  int count = 0;
  XRRMonitorInfo* info = XRRGetMonitors(dpy, DefaultRootWindow(dpy), True, &count);
  std::vector<Monitor> out;
  for (int i = 0; info && i < count; ++i) {
    char* name = info[i].name != None ? XGetAtomName(dpy, info[i].name) : nullptr;
    out.push_back(Monitor{info[i].x, info[i].y, static_cast<std::uint32_t>(std::max(info[i].width, 0)),
                          static_cast<std::uint32_t>(std::max(info[i].height, 0)), name ? name : ""});
    if (name) XFree(name);
  }
  if (info) XRRFreeMonitors(info);
  return out;
}

}  // namespace

Result<std::vector<Monitor>> list_monitors() {
  std::lock_guard lock(capture_mutex());
  return list_monitors_locked();
}

// GCC 16's optimised build takes the inlined destruction of the monitor list's result at the
// end of this function for a free of a stack object; the warning is false and stays local.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"
#endif
Result<std::vector<std::uint8_t>> capture_region(const CaptureRequest& req) {
  std::unique_lock lock(capture_mutex());
  auto monitors = list_monitors_locked();
  if (!monitors) return fail(kListStep + std::move(monitors).error());
  auto index = nearest_monitor(*monitors, req.monitor_x, req.monitor_y);
  if (!index) return fail("nenhum monitor encontrado");
  const Monitor m = (*monitors)[*index];
  diag("vision", "monitor escolhido: " + (m.name.empty() ? std::string("#") + std::to_string(*index) : m.name) +
                     " pos (" + std::to_string(m.x) + ", " + std::to_string(m.y) + ") size " + std::to_string(m.w) +
                     "x" + std::to_string(m.h));

  // Only the clamped rectangle is read: the clamp is computed against the whole monitor, so
  // the result is the same as capturing it all and cropping, without moving its other pixels.
  auto rect = clamp_region(req, m.w, m.h);
  if (!rect) return fail(std::move(rect).error());
  const std::int32_t x = m.x + static_cast<std::int32_t>(rect->left), y = m.y + static_cast<std::int32_t>(rect->top);
  bool refused = false;
  auto image = read_pixels(x, y, rect->width, rect->height, refused);
  Display* dpy = shared_display();
  const auto screen_w = static_cast<std::uint32_t>(dpy ? DisplayWidth(dpy, DefaultScreen(dpy)) : 0);
  const auto screen_h = static_cast<std::uint32_t>(dpy ? DisplayHeight(dpy, DefaultScreen(dpy)) : 0);
  lock.unlock();
  if (!image && refused) {
    const ScreenReader reader = refused_screen_reader();
    if (!reader) return fail(std::string(texts::kScreenUnreadable) + " (" + std::move(image).error() + ")");
    auto picture = reader();
    if (!picture) return fail(std::string(texts::kScreenUnreadable) + " (" + std::move(picture).error() + ")");
    image = crop_screen_picture(*picture, screen_w, screen_h, x, y, rect->width, rect->height);
  }
  if (!image) return fail(std::move(image).error());
  return encode_png(*image);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace tavro::vision
