#pragma once
// Where the selection windows and the result card go, and the steps of opening the selection
// windows, without a window toolkit: the shell lists its monitors and creates the windows
// through SnipWindowHost; everything else (addresses, logical geometry, texts, log lines) is
// decided here.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tavro/core/result.hpp"

namespace tavro::vision {

// A monitor as the window shell lists it: physical position and size, and its scale factor.
struct ShellMonitor {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  double scale = 1.0;
};

// One selection window: label "snip-{i}", its page address, and its logical geometry.
struct SnipWindowSpec {
  std::string label;
  std::string page;  // "snip.html?mx={x}&my={y}&label={label}"
  double x = 0, y = 0, width = 0, height = 0;
};
SnipWindowSpec snip_window_spec(std::size_t index, const ShellMonitor& monitor);

// The scale of the monitor holding (0, 0), or 2.0 when none does.
double primary_scale(const std::vector<ShellMonitor>& monitors);

// The card's logical top-left corner: 16 units right of the region's right edge, level with
// its top, each at least 20; always placed with the primary monitor's scale.
struct LogicalPoint {
  double x = 0, y = 0;
  bool operator==(const LogicalPoint&) const = default;
};
LogicalPoint card_position(double scale, std::uint32_t region_w, std::int64_t abs_left, std::int64_t abs_top);

inline constexpr double kCardWidth = 380, kCardHeight = 280, kCardMinWidth = 260, kCardMinHeight = 160;

// A captured region in the virtual desktop's physical pixels.
struct PhysicalRect {
  std::int64_t x = 0, y = 0;
  std::uint32_t w = 0, h = 0;
};

// Where the card goes among the monitors: the place above when the whole card fits on a
// monitor there, else the first side of the region — left, below, above — where it fits whole,
// slid along that side to stay on the monitor. A shell that keeps windows on their monitor would
// otherwise pull a card near the screen's edge back over the very text it translates. With no
// side free (or no monitor known) the place above stands.
LogicalPoint card_position(double scale, const PhysicalRect& region, const std::vector<ShellMonitor>& monitors,
                           double card_w = kCardWidth, double card_h = kCardHeight);

class SnipWindowHost {
 public:
  virtual ~SnipWindowHost() = default;
  // The monitors in the shell's order, or the shell's error text.
  virtual Result<std::vector<ShellMonitor>> monitors() = 0;
  virtual void close_snip_windows() = 0;
  // Creates one selection window; answers its outer position as the shell reports it
  // (nullopt when it cannot be read), or the shell's error text.
  virtual Result<std::optional<std::pair<int, int>>> create_snip_window(const SnipWindowSpec& spec) = 0;
};

// Lists the monitors, replaces any open selection with one window per monitor, and answers
// success even when some windows could not open ("available_monitors: {e}" and "nenhum monitor
// disponível" are the only failures).
Status<> open_snip_windows(SnipWindowHost& host);

}  // namespace tavro::vision
