#pragma once
// The records of the screen-region translator: a rectangle on a monitor, the remembered
// rectangle with its monitor, and the result the card shows.
#include <cstdint>
#include <string>

#include "tavro/core/json.hpp"

namespace tavro::vision {

// Physical pixels. Relative to a monitor's origin wherever a monitor travels beside it.
struct Region {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  bool operator==(const Region&) const = default;
};

struct LockedRegion {
  std::int32_t monitor_x = 0;
  std::int32_t monitor_y = 0;
  Region region;
  bool operator==(const LockedRegion&) const = default;
};

struct VisionResult {
  std::string original;
  std::string translated;
  Region region;  // as requested, not clamped
  std::int32_t monitor_x = 0;
  std::int32_t monitor_y = 0;
  bool is_stub = false;
};

Json to_json(const Region& r);
// Flat: monitor_x, monitor_y, x, y, w, h.
Json to_json(const LockedRegion& l);
Json to_json(const VisionResult& r);

// The diagnostic form used in error-stream lines: Region { x: 10, y: 20, w: 300, h: 40 }.
std::string describe(const Region& r);

}  // namespace tavro::vision
