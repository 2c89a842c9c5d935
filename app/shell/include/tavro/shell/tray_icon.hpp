#pragma once
// The tray's picture: a 44 x 44 sound-level glyph (four bars with rounded ends on a transparent
// ground, light inside a dark rim so that it shows on dark and light panels alike), drawn and
// encoded as PNG.
#include <filesystem>
#include <string>
#include <vector>

#include "tavro/core/result.hpp"

namespace tavro::shell {

inline constexpr const char* kTrayIconName = "tavro-tray";
inline constexpr int kTrayIconSize = 44;

// The glyph's pixels, row by row, four bytes (R, G, B, straight alpha) each.
std::vector<unsigned char> tray_icon_rgba();
std::string tray_icon_png();
// Writes "{kTrayIconName}.png" into folder (created); the system's error text on failure.
Status<> write_tray_icon(const std::filesystem::path& folder);

}  // namespace tavro::shell
