/*
 * Keeps one process-wide set of monitor images behind a mutex and cuts a requested region out of
 * one of them as PNG bytes. Holding a new set replaces the old one, and taking moves the set out,
 * so a second take finds it empty. The lookup and the crop work on frames the caller owns and take
 * no lock.
 */
#include "tavro/vision/held_frames.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

namespace tavro::vision {
namespace {

std::mutex g_mutex;
std::vector<HeldFrame> g_frames;

}  // namespace

void hold_frames(std::vector<HeldFrame> frames) {
  std::lock_guard lock(g_mutex);
  g_frames = std::move(frames);
}

void drop_held_frames() { hold_frames({}); }

std::vector<HeldFrame> take_held_frames() {
  std::lock_guard lock(g_mutex);
  return std::exchange(g_frames, {});
}

// The pointer leads into `frames`, so it lasts only while that vector lives unchanged; null when
// no frame has the requested monitor origin.
const HeldFrame* held_frame_for(const std::vector<HeldFrame>& frames, const CaptureRequest& request) {
  const auto frame = std::find_if(frames.begin(), frames.end(), [&](const HeldFrame& f) {
    return f.monitor_x == request.monitor_x && f.monitor_y == request.monitor_y;
  });
  return frame == frames.end() ? nullptr : &*frame;
}

Result<std::vector<std::uint8_t>> crop_held(const HeldFrame& frame, const CaptureRequest& request) {
  const RgbaImage& whole = frame.image;
  // The row copies below trust width and height, so a shorter buffer is refused before anything is
  // read.
  if (whole.pixels.size() < std::size_t{whole.width} * whole.height * 4)
    return fail(std::string("imagem do monitor incompleta"));
  auto rect = clamp_region(request, whole.width, whole.height);
  if (!rect) return fail(std::move(rect).error());
  RgbaImage part{rect->width, rect->height, {}};
  part.pixels.resize(std::size_t{rect->width} * rect->height * 4);
  for (std::uint32_t row = 0; row < rect->height; ++row)
    std::memcpy(part.pixels.data() + std::size_t{row} * rect->width * 4,
                whole.pixels.data() + (std::size_t{rect->top + row} * whole.width + rect->left) * 4,
                std::size_t{rect->width} * 4);
  return encode_png(part);
}

}  // namespace tavro::vision
