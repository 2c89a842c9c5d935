#pragma once
#include "tavro/vision/capture.hpp"

namespace tavro::vision {

// The reader set_refused_screen_reader installed; empty when none.
ScreenReader refused_screen_reader();

}  // namespace tavro::vision
