#pragma once
// PNG bytes to 8-bit RGBA rows, through the toolkit's image loader.
#include <cstdint>
#include <optional>
#include <string_view>

#include "tavro/vision/capture.hpp"

namespace tavro::shell {

// nullopt when it does not decode; a picture without alpha comes back opaque.
std::optional<vision::RgbaImage> decode_png(std::string_view png);

}  // namespace tavro::shell
