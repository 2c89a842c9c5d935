#pragma once
// Region capture: the monitor nearest to the region's monitor origin, the region clamped to
// that monitor, and the pixels as a PNG held in memory. The image never touches the disk.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tavro/core/result.hpp"

namespace tavro::vision {

struct CaptureRequest {
  std::int32_t monitor_x = 0;
  std::int32_t monitor_y = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
};

// A monitor as the display server lists it: position in the virtual desktop and size,
// physical pixels.
struct Monitor {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  std::string name;
};

// The monitors of the X display in RandR's order (RandR 1.5, so monitors made with
// `xrandr --setmonitor` count), or the facility's error text.
Result<std::vector<Monitor>> list_monitors();

// Index of the monitor whose origin is nearest (|dx| + |dy|) to (x, y); the first listed
// wins a tie. nullopt for an empty list.
std::optional<std::size_t> nearest_monitor(const std::vector<Monitor>& monitors, std::int32_t x, std::int32_t y);

struct PixelRect {
  std::uint32_t left = 0;
  std::uint32_t top = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PixelRect&) const = default;
};

// The region clamped to an image of W x H: edges pulled inside, sizes cut at the border. A
// region wholly right of or below the image shrinks to the last column or row; only an
// empty width or height fails, with "região fora da tela ({x}, {y}) {w}x{h} em monitor {W}x{H}".
Result<PixelRect> clamp_region(const CaptureRequest& req, std::uint32_t image_w, std::uint32_t image_h);

// 8-bit RGBA, rows packed.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// How the X server lays out a ZPixmap image of a TrueColor visual.
struct ZPixmapLayout {
  std::uint32_t bytes_per_pixel = 4;  // 3 or 4
  std::uint32_t scanline_pad = 4;     // bytes
  bool lsb_first = true;
  std::uint32_t red_mask = 0xff0000, green_mask = 0xff00, blue_mask = 0xff;
  std::size_t stride(std::uint32_t width) const {
    return (std::size_t{width} * bytes_per_pixel + scanline_pad - 1) / scanline_pad * scanline_pad;
  }
};
// Opaque RGBA from a ZPixmap image of width x height in that layout (data holds at least
// stride(width) * height bytes); channels narrower than 8 bits are scaled up.
RgbaImage zpixmap_to_rgba(const std::uint8_t* data, const ZPixmapLayout& layout, std::uint32_t width,
                          std::uint32_t height);

// PNG (8-bit RGBA, fastest compression, no filter) into memory; the error is
// "png encode: {e}".
Result<std::vector<std::uint8_t>> encode_png(const RgbaImage& image);

// Where the X server refuses the screen's pixels (a rootless XWayland refuses the root window's
// image), the program can read the whole screen another way: the reader answers a picture of
// the whole X screen, at any size (one that differs, as a scaled desktop's does, is taken as
// the X screen stretched to it). It runs on the capturing thread, outside the capture lock.
using ScreenReader = std::function<Result<RgbaImage>()>;
void set_refused_screen_reader(ScreenReader reader);

// The part of a picture of the whole X screen (screen_w x screen_h in X pixels) that covers
// rect (X pixels, inside the screen): scaled into the picture's own pixels when its size
// differs, clamped to it; an empty part fails.
Result<RgbaImage> crop_screen_picture(const RgbaImage& picture, std::uint32_t screen_w, std::uint32_t screen_h,
                                      std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h);

// Lists the monitors, picks the nearest, clamps, reads the pixels and answers the PNG. Where
// the X server refuses them, the installed screen reader's picture is cropped instead; where
// there is none or it fails too, the error starts with texts::kScreenUnreadable.
Result<std::vector<std::uint8_t>> capture_region(const CaptureRequest& req);

}  // namespace tavro::vision
