#include "vision_windows.hpp"

#include <gtk/gtk.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "tavro/app/preferences.hpp"
#include "tavro/core/diag.hpp"
#include "tavro/vision/capture.hpp"
#include "tavro/vision/held_frames.hpp"
#include "tavro/vision/ocr_ahead.hpp"
#include "keyboard_focus.hpp"

namespace tavro::shell {
namespace {

constexpr const char* kCard = "vision-card";

// Without a compositor nothing keeps what a window hid: the windows beneath draw it again,
// ours from this loop and other programs' in their own time, and until then it reads black.
void let_the_screen_repaint() {
  const gint64 until = g_get_monotonic_time() + 200 * 1000;
  while (g_get_monotonic_time() < until) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(10 * 1000);
  }
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_sync(display);
}

bool is_snip_label(const std::string& label) { return label == "snip" || label.rfind("snip-", 0) == 0; }

int logical(double v) { return static_cast<int>(std::lround(v)); }

// The PNG's pixels as 8-bit RGBA rows; nullopt when it does not decode.
std::optional<vision::RgbaImage> decode_png(const std::vector<std::uint8_t>& png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return std::nullopt;
  const bool read = gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr);
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* pixbuf = read && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  std::optional<vision::RgbaImage> out;
  if (pixbuf && gdk_pixbuf_get_bits_per_sample(pixbuf) == 8 && gdk_pixbuf_get_n_channels(pixbuf) == 4) {
    vision::RgbaImage image{static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf)),
                            static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf)), {}};
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    image.pixels.reserve(std::size_t{image.width} * image.height * 4);
    for (std::uint32_t row = 0; row < image.height; ++row)
      image.pixels.insert(image.pixels.end(), pixels + std::size_t(row) * stride,
                          pixels + std::size_t(row) * stride + std::size_t{image.width} * 4);
    out = std::move(image);
  }
  g_object_unref(loader);
  return out;
}

}  // namespace

WindowSpec snip_window(const vision::SnipWindowSpec& spec) {
  WindowSpec s;
  s.label = spec.label;
  s.page = spec.page;
  s.title = "Tavro Snip";
  s.x = logical(spec.x);
  s.y = logical(spec.y);
  s.width = logical(spec.width);
  s.height = logical(spec.height);
  s.transparent = true;
  s.decorated = false;
  s.always_on_top = true;
  s.skip_taskbar = true;
  s.resizable = false;
  s.all_workspaces = true;
  // The focus stays with the user's window: the selection takes the keyboard for itself.
  s.focus_on_create = false;
  s.keep_on_monitor = false;
  s.cover_monitor = true;
  return s;
}

WindowSpec vision_card_window(int x, int y) {
  WindowSpec s;
  s.label = kCard;
  s.page = "vision-card.html";
  s.title = "Tavro Vision";
  s.x = x;
  s.y = y;
  s.width = static_cast<int>(vision::kCardWidth);
  s.height = static_cast<int>(vision::kCardHeight);
  s.min_width = static_cast<int>(vision::kCardMinWidth);
  s.min_height = static_cast<int>(vision::kCardMinHeight);
  s.transparent = true;
  s.decorated = false;
  s.always_on_top = true;
  s.skip_taskbar = true;
  s.all_workspaces = true;
  s.floating = true;
  // Keys typed after a region was read go on to the user's window, even after a click on the
  // card: its buttons work by pointer.
  s.focus_on_create = false;
  s.takes_keyboard = false;
  // Closed, the card only hides: the next result shows the page already loaded instead of
  // waiting for a new one (which under a window manager can hold the main loop for half a second).
  s.close_hides = true;
  return s;
}

// The same RandR listing the capture uses, so every selection window's origin is a monitor
// origin the capture finds again (GDK leaves out monitors without an output of their own).
// Scale factors are per screen on X11.
Result<std::vector<vision::ShellMonitor>> VisionWindowHost::monitors() {
  auto listed = vision::list_monitors();
  if (!listed) return fail(std::move(listed).error());
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* primary = display ? gdk_display_get_monitor(display, 0) : nullptr;
  const int scale = primary ? std::max(1, gdk_monitor_get_scale_factor(primary)) : 1;
  std::vector<vision::ShellMonitor> out;
  for (const auto& m : *listed) out.push_back({m.x, m.y, m.w, m.h, static_cast<double>(scale)});
  return out;
}

void VisionWindowHost::close_snip_windows() {
  for (const auto& label : shell_.window_labels())
    if (is_snip_label(label)) shell_.close_window(label);
  give_the_keyboard_back();
}

void VisionWindowHost::let_go_of_screen() {
  frame_urls_.clear();
  vision::drop_held_frames();
  vision::drop_ocr_engine_ahead();
}

void VisionWindowHost::hold_screen() {
  // The wait for the screen to repaint runs the main loop; a shortcut met there finds the
  // picture being taken and leaves it to this call.
  if (holding_) return;
  let_go_of_screen();
  // The recognition engine starts while the user drags, on a thread of its own.
  vision::start_ocr_engine_ahead();
  if (gdk_screen_is_composited(gdk_screen_get_default())) return;
  auto listed = vision::list_monitors();
  if (!listed) return;
  holding_ = true;
  // With protection on, the overlay and the card stay out of the picture, as out of a capture.
  const bool hide = app::get_content_protected();
  if (hide) hide_for_capture(true);
  if (!hidden_.empty()) let_the_screen_repaint();
  std::vector<vision::HeldFrame> frames;
  for (const auto& m : *listed) {
    auto png = vision::capture_region({m.x, m.y, 0, 0, m.w, m.h});
    auto image = png ? decode_png(*png) : std::nullopt;
    if (!image) {
      diag("vision", "imagem do monitor para a seleção: " + (png ? std::string("PNG ilegível") : png.error()));
      frames.clear();
      break;
    }
    gchar* b64 = g_base64_encode(png->data(), png->size());
    frame_urls_.push_back(std::string("data:image/png;base64,") + b64);
    g_free(b64);
    frames.push_back({m.x, m.y, std::move(*image)});
  }
  if (hide) hide_for_capture(false);
  if (frames.size() != listed->size()) frame_urls_.clear();
  vision::hold_frames(std::move(frames));
  holding_ = false;
}

Result<std::optional<std::pair<int, int>>> VisionWindowHost::create_snip_window(const vision::SnipWindowSpec& spec) {
  // A window still closing keeps its label for a moment; the new one takes its place. No
  // selection page opens the selection, so none destroys its own window here.
  if (shell_.has_window(spec.label)) shell_.destroy_window(spec.label);
  if (auto made = shell_.create_window(snip_window(spec)); !made) return fail(std::move(made).error());
  const std::size_t index = std::strtoul(spec.label.c_str() + std::string_view("snip-").size(), nullptr, 10);
  if (index < frame_urls_.size()) shell_.emit_to(spec.label, "snip:fundo", Json(frame_urls_[index]));
  return shell_.window_position(spec.label);
}

Status<> VisionWindowHost::show_vision_card(const vision::VisionResult& result, std::int64_t abs_left,
                                            std::int64_t abs_top) {
  auto listed = monitors();
  const std::vector<vision::ShellMonitor> known = listed ? *listed : std::vector<vision::ShellMonitor>{};
  const vision::LogicalPoint at = vision::card_position(
      vision::primary_scale(known), vision::PhysicalRect{abs_left, abs_top, result.region.w, result.region.h}, known);
  const Json payload = vision::to_json(result);
  if (shell_.has_window(kCard)) {
    // The card comes back where the region is and, as a new one would, without the focus.
    shell_.show_window(kCard, /*focus=*/false, /*unminimize=*/true);
    shell_.move_window(kCard, logical(at.x), logical(at.y));
    shell_.emit("vision:result", payload);
    give_the_keyboard_back();
    return {};
  }
  if (auto made = shell_.create_window(vision_card_window(logical(at.x), logical(at.y))); !made)
    return fail("failed to open vision-card: " + made.error());
  shell_.apply_content_protection(app::get_content_protected());
  // A page still loading gets the event once it has loaded, and one that binds its listener
  // later still hears the last payload: the result goes at once.
  shell_.emit("vision:result", payload);
  give_the_keyboard_back();
  return {};
}

void VisionWindowHost::hide_for_capture(bool hidden) {
  // Flows overlap (a newer region replaces one still pausing): each holds the hide, and the
  // windows come back only when the last of them lets go.
  if (hidden) {
    if (hide_holds_++ == 0) {
      for (const char* label : {"overlay", kCard}) {
        if (shell_.window_visible(label)) {
          shell_.hide_window(label);
          hidden_.emplace_back(label);
        }
      }
    }
    // The X server must have taken them off before the screen is read.
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_sync(display);
    return;
  }
  if (hide_holds_ == 0 || --hide_holds_ > 0) return;
  for (const auto& label : hidden_) shell_.show_window(label, /*focus=*/false, /*unminimize=*/false);
  hidden_.clear();
}

}  // namespace tavro::shell
