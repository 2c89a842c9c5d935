#pragma once
// What the selection showed on a screen without a compositor: every monitor's image from the
// moment the selection opened, painted under its dim layer since the screen cannot show
// through it. While they are held, a capture reads its region from them instead of the
// screen, so what the user saw is what is read.
#include <cstdint>
#include <vector>

#include "tavro/core/result.hpp"
#include "tavro/vision/capture.hpp"

namespace tavro::vision {

struct HeldFrame {
  std::int32_t monitor_x = 0, monitor_y = 0;  // physical origin of its monitor
  RgbaImage image;                            // the whole monitor
};

// Any thread. Holding replaces whatever was held.
void hold_frames(std::vector<HeldFrame> frames);
void drop_held_frames();
// Takes every held frame; none is held afterwards.
std::vector<HeldFrame> take_held_frames();

// The frame whose monitor origin is the request's; null when none has it.
const HeldFrame* held_frame_for(const std::vector<HeldFrame>& frames, const CaptureRequest& request);

// The request's region, clamped like a screen capture, out of the frame (held_frame_for's),
// as PNG.
Result<std::vector<std::uint8_t>> crop_held(const HeldFrame& frame, const CaptureRequest& request);

}  // namespace tavro::vision
