/*
 * Draws the tray icon in memory as four light bars over a dark rim, encodes it as PNG and stores
 * it in a folder. An encoding failure travels up as an empty string, which the writer turns into
 * an error before it touches the icon file.
 */
#include "tavro/shell/tray_icon.hpp"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <system_error>
#include <vector>

#include "tavro/core/data_dir.hpp"
#include "tavro/core/fresh_file.hpp"

namespace tavro::shell {
namespace {

constexpr int kSize = kTrayIconSize;
// Light bars inside a dark rim: the light fill stands out on dark panels, the rim on light ones.
constexpr double kRim = 1.5;
constexpr unsigned char kFill = 0xFA;
constexpr unsigned char kRimShade = 0x1C;

// Coverage of a bar with half-round ends, grown by `grow` on every side, at one pixel centre.
double bar_alpha(int x0, int height, double grow, double px, double py) {
  const double r = 2.5 + grow;
  const double top = (kSize - height) / 2.0 - grow;
  const double bottom = (kSize + height) / 2.0 + grow;
  const double cx = x0 + 2.5;
  if (px < cx - r - 0.5 || px > cx + r + 0.5 || py < top - 0.5 || py > bottom + 0.5) return 0;
  double cy = py;
  // Clamping to the line between the two cap centres lets one distance test serve both the
  // straight sides and the round ends.
  if (py < top + r) cy = top + r;
  else if (py > bottom - r) cy = bottom - r;
  const double d = std::hypot(px - cx, py - cy);
  // A ramp one pixel wide softens the edge: for the bar at 8 grown by 1.5, r is 4, so pixel 6, 4
  // away from the axis, gets 0.5 and pixel 7 gets 1.
  return std::clamp(r + 0.5 - d, 0.0, 1.0);
}

void append(png_structp png, png_bytep data, png_size_t len) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), len);
}

}  // namespace

std::vector<unsigned char> tray_icon_rgba() {
  const int xs[] = {8, 16, 24, 32};
  const int heights[] = {18, 30, 22, 14};
  std::vector<unsigned char> rgba(kSize * kSize * 4, 0);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      double fill = 0, rim = 0;
      for (int b = 0; b < 4; ++b) {
        // The strongest bar wins instead of a sum, so rims that meet between neighbouring bars do
        // not add up.
        fill = std::max(fill, bar_alpha(xs[b], heights[b], 0, x + 0.5, y + 0.5));
        rim = std::max(rim, bar_alpha(xs[b], heights[b], kRim, x + 0.5, y + 0.5));
      }
      // The fill laid over its rim.
      const double a = fill + rim * (1 - fill);
      unsigned char* px = &rgba[(y * kSize + x) * 4];
      // PNG colour is not premultiplied, so the mix is divided by a: fill 0.5 over rim 1 gives a =
      // 1 and shade (250 + 28) / 2 = 139. A clear pixel skips the division by zero.
      const double shade = a > 0 ? (kFill * fill + kRimShade * rim * (1 - fill)) / a : 0;
      px[0] = px[1] = px[2] = static_cast<unsigned char>(std::lround(shade));
      px[3] = static_cast<unsigned char>(std::lround(a * 255));
    }
  }
  return rgba;
}

std::string tray_icon_png() {
  const std::vector<unsigned char> rgba = tray_icon_rgba();
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // libpng reports errors by jumping back to this setjmp, so a failure in a later call also lands
  // in this branch.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, append, nullptr);
  png_set_IHDR(png, info, kSize, kSize, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < kSize; ++y) png_write_row(png, rgba.data() + y * kSize * 4);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

Status<> write_tray_icon(const std::filesystem::path& folder) {
  if (auto made = create_private_dirs(folder); !made) return fail(made.error());
  const std::string png = tray_icon_png();
  if (png.empty()) return fail("png");
  const auto path = folder / (std::string(kTrayIconName) + ".png");
  if (auto written = replace_file(path, png); !written) return fail(written.error());
  return {};
}

}  // namespace tavro::shell
