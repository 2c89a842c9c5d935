#pragma once
// The whole screen through the desktop's Screenshot portal (org.freedesktop.portal.Screenshot
// on the session bus), for a session whose X server refuses the screen's pixels to programs
// (a Wayland session's rootless XWayland).
#include <chrono>

#include "tavro/core/result.hpp"
#include "tavro/vision/capture.hpp"

namespace tavro::shell {

// Asks for a non-interactive screenshot and waits for the portal's answer at most `limit` (the
// first use may wait for the user at the desktop's permission dialog), reads the file it names
// (at most 256 MiB), removes it and answers its pixels. Refused on the main thread, which it
// would hold for that long.
Result<vision::RgbaImage> read_screen_through_portal(std::chrono::milliseconds limit);

}  // namespace tavro::shell
