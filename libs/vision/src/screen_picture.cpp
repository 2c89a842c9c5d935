// The screen read another way where the X server refuses it: the reader the program installs
// and the crop of its whole-screen picture to a region.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "tavro/vision/capture.hpp"

namespace tavro::vision {
namespace {

// A function-local static is built on first use, so installing a reader while another file's
// statics are still being set up finds a ready mutex. The same holds for the reader below, which
// starts out empty.
std::mutex& reader_mutex() {
  static std::mutex m;
  return m;
}

ScreenReader& installed_reader() {
  static ScreenReader reader;
  return reader;
}

}  // namespace

void set_refused_screen_reader(ScreenReader reader) {
  std::lock_guard lock(reader_mutex());
  installed_reader() = std::move(reader);
}

// Hands out a copy taken under the lock, so the caller runs it after the lock is released and a
// concurrent install cannot replace it halfway through a call.
ScreenReader refused_screen_reader() {
  std::lock_guard lock(reader_mutex());
  return installed_reader();
}

Result<RgbaImage> crop_screen_picture(const RgbaImage& picture, std::uint32_t screen_w, std::uint32_t screen_h,
                                      std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h) {
  // The zero checks protect the divisions below, and the size check guarantees four bytes per
  // pixel for the row copies.
  if (screen_w == 0 || screen_h == 0 || picture.width == 0 || picture.height == 0 ||
      picture.pixels.size() < std::size_t{picture.width} * picture.height * 4)
    return fail("imagem da tela vazia");
  // The picture may have another resolution than the screen: 3840 columns for a 1920 wide screen
  // give sx = 2.
  const double sx = double(picture.width) / screen_w, sy = double(picture.height) / screen_h;
  auto to_col = [&](double v) { return std::clamp<double>(std::lround(v * sx), 0, picture.width); };
  auto to_row = [&](double v) { return std::clamp<double>(std::lround(v * sy), 0, picture.height); };
  // Both edges are scaled and rounded, not the width, so neighbouring regions meet without a gap.
  // With sx = 1.5, x = 101 and w = 10 the edges are 151.5 and 166.5, rounded to 152 and 167. The
  // sum is made in double because a negative x added to an unsigned w would wrap.
  const auto left = static_cast<std::uint32_t>(to_col(x)), right = static_cast<std::uint32_t>(to_col(double(x) + w));
  const auto top = static_cast<std::uint32_t>(to_row(y)), bottom = static_cast<std::uint32_t>(to_row(double(y) + h));
  // A region wholly outside has both edges clamped to the same border, and a very small one can
  // round to no pixels at all.
  if (right <= left || bottom <= top) return fail("região fora da imagem da tela");
  RgbaImage out{right - left, bottom - top, {}};
  out.pixels.reserve(std::size_t{out.width} * out.height * 4);
  for (std::uint32_t row = top; row < bottom; ++row) {
    const auto* start = picture.pixels.data() + (std::size_t{row} * picture.width + left) * 4;
    out.pixels.insert(out.pixels.end(), start, start + std::size_t{out.width} * 4);
  }
  return out;
}

}  // namespace tavro::vision
