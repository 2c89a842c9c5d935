/*
 * Finds the monitor whose origin is nearest a point by summed axis distances, and fits a requested
 * rectangle into an image, one axis at a time.
 */
#include <algorithm>
#include <cstdlib>

#include "tavro/vision/capture.hpp"

namespace tavro::vision {

std::optional<std::size_t> nearest_monitor(const std::vector<Monitor>& monitors, std::int32_t x, std::int32_t y) {
  std::optional<std::size_t> best;
  std::int64_t best_distance = 0;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    // Each difference is taken in 64 bits so opposite extremes cannot overflow.
    const std::int64_t d = std::llabs(std::int64_t{monitors[i].x} - x) + std::llabs(std::int64_t{monitors[i].y} - y);
    // The strict comparison keeps the earlier monitor on a tie; an empty list leaves the answer
    // unset.
    if (!best || d < best_distance) {
      best = i;
      best_distance = d;
    }
  }
  return best;
}

namespace {

// One axis: the start raised to 0 and lowered to the last pixel, the length cut at the edge.
std::pair<std::uint32_t, std::uint32_t> clamp_axis(std::int32_t start, std::uint32_t length, std::uint32_t size) {
  std::int64_t s = std::max<std::int64_t>(start, 0);
  // With size 0 the start stays 0 instead of -1, so room and length are 0 too.
  s = std::min<std::int64_t>(s, size == 0 ? 0 : std::int64_t{size} - 1);
  const std::int64_t room = std::int64_t{size} - s;
  // For size 1920, start 1900 and length 300 give 20; start 5000 becomes 1919 and leaves 1.
  const std::int64_t len = std::max<std::int64_t>(0, std::min<std::int64_t>(length, room));
  return {static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(len)};
}

}  // namespace

Result<PixelRect> clamp_region(const CaptureRequest& req, std::uint32_t image_w, std::uint32_t image_h) {
  auto [left, width] = clamp_axis(req.x, req.w, image_w);
  auto [top, height] = clamp_axis(req.y, req.h, image_h);
  // Clamped starts leave at least one pixel of room, so zero means the request or image is empty
  // on that axis.
  if (width == 0 || height == 0) {
    return fail("região fora da tela (" + std::to_string(req.x) + ", " + std::to_string(req.y) + ") " +
                std::to_string(req.w) + "x" + std::to_string(req.h) + " em monitor " + std::to_string(image_w) + "x" +
                std::to_string(image_h));
  }
  return PixelRect{left, top, width, height};
}

}  // namespace tavro::vision
