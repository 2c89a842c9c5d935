/*
 * Works out where the snip windows and the result card go, and opens one snip window per monitor.
 * Monitors and regions come in physical pixels; window and card places go out in logical units,
 * that is, divided by a scale. The placement functions are pure arithmetic, and only
 * open_snip_windows touches the host, passing each monitor through snip_window_spec.
 */
#include "tavro/vision/window_layout.hpp"

#include <algorithm>

#include "tavro/core/diag.hpp"
#include "tavro/core/prefs.hpp"

namespace tavro::vision {
namespace {

std::string num(double v) { return shortest_decimal(v); }

std::string position_text(std::int64_t x, std::int64_t y) {
  return "PhysicalPosition { x: " + std::to_string(x) + ", y: " + std::to_string(y) + " }";
}

}  // namespace

// The page address carries the monitor's physical origin while the spec holds logical values: x =
// 2560 at scale 2 gives mx=2560 in the address and spec.x = 1280.
SnipWindowSpec snip_window_spec(std::size_t index, const ShellMonitor& m) {
  const double s = m.scale > 0 ? m.scale : 1.0;
  SnipWindowSpec spec;
  spec.label = "snip-" + std::to_string(index);
  spec.page = "snip.html?mx=" + std::to_string(m.x) + "&my=" + std::to_string(m.y) + "&label=" + spec.label;
  spec.x = m.x / s;
  spec.y = m.y / s;
  spec.width = m.w / s;
  spec.height = m.h / s;
  return spec;
}

// Looks for the monitor that covers the point (0, 0). The far edges are exclusive, so one at x =
// -1920 with width 1920 ends at 0 and does not count. Without a match the answer is 2.0.
double primary_scale(const std::vector<ShellMonitor>& monitors) {
  for (const auto& m : monitors) {
    if (m.x <= 0 && m.y <= 0 && std::int64_t{m.x} + m.w > 0 && std::int64_t{m.y} + m.h > 0 && m.scale > 0)
      return m.scale;
  }
  return 2.0;
}

// Places the card 16 units right of the region, level with its top, and never nearer than 20 to
// either axis. At scale 2, a region 400 wide at (200, 100) gives left = 200 + 100 + 16 = 316 and
// top = 50.
LogicalPoint card_position(double scale, std::uint32_t region_w, std::int64_t abs_left, std::int64_t abs_top) {
  const double s = scale > 0 ? scale : 2.0;
  const double left = region_w / s + static_cast<double>(abs_left) / s + 16;
  const double top = static_cast<double>(abs_top) / s;
  return {std::max(left, 20.0), std::max(top, 20.0)};
}

// Takes the first place where the whole card fits on one monitor, trying right, left, below and
// above the region in that order. Each side is tried on every monitor before the next side.
LogicalPoint card_position(double scale, const PhysicalRect& region, const std::vector<ShellMonitor>& monitors,
                           double card_w, double card_h) {
  const double s = scale > 0 ? scale : 2.0;
  const LogicalPoint usual = card_position(s, region.w, region.x, region.y);
  constexpr double kGap = 16;
  const double left = static_cast<double>(region.x) / s, top = static_cast<double>(region.y) / s;
  const double bottom = top + region.h / s;
  // The region's own monitor is tried first, so the card slides along the side it is on.
  std::vector<ShellMonitor> order = monitors;
  // The stable form keeps the remaining monitors in the order the caller gave.
  std::stable_partition(order.begin(), order.end(), [&](const ShellMonitor& m) {
    return region.x >= m.x && region.y >= m.y && region.x < m.x + std::int64_t{m.w} && region.y < m.y + std::int64_t{m.h};
  });

  // One side: the card's place across the side is fixed, along it the card may slide.
  struct Side {
    bool vertical;  // beside the region (x fixed, y slides) rather than above or below it
    double fixed, want;
  };
  const Side sides[] = {
      {true, usual.x, usual.y},
      {true, left - kGap - card_w, top},
      {false, bottom + kGap, left},
      {false, top - kGap - card_h, left},
  };
  for (const Side& side : sides) {
    for (const ShellMonitor& m : order) {
      const double mx = m.x / s, my = m.y / s, mw = m.w / s, mh = m.h / s;
      const double lo = side.vertical ? my : mx;
      const double room = side.vertical ? mh - card_h : mw - card_w;
      // Besides skipping a monitor too small for the card, this keeps the clamp valid, since its
      // upper bound must not lie below the lower one.
      if (room < 0) continue;
      // On a monitor from 0 to 1080, a 300 high card wanted at 900 has room = 780 and slides up to
      // 780.
      const double along = std::clamp(side.want, lo, lo + room);
      const LogicalPoint at = side.vertical ? LogicalPoint{side.fixed, along} : LogicalPoint{along, side.fixed};
      // The clamp settles only the sliding axis; this also rejects a fixed coordinate that falls
      // off the monitor.
      if (at.x >= mx && at.y >= my && at.x + card_w <= mx + mw && at.y + card_h <= my + mh) return at;
    }
  }
  // No side has room, so the card goes to the usual place even if it is partly hidden.
  return usual;
}

Status<> open_snip_windows(SnipWindowHost& host) {
  auto monitors = host.monitors();
  if (!monitors) return fail("available_monitors: " + monitors.error());
  if (monitors->empty()) return fail("nenhum monitor disponível");
  diag("vision", "abrindo snip em " + std::to_string(monitors->size()) + " monitor(es)");
  // Old windows are closed only once the monitor list is known to be usable, so a failed listing
  // leaves them as they were.
  host.close_snip_windows();
  for (std::size_t i = 0; i < monitors->size(); ++i) {
    const ShellMonitor& m = (*monitors)[i];
    const SnipWindowSpec spec = snip_window_spec(i, m);
    diag("vision", "snip #" + std::to_string(i) + ": monitor pos " + position_text(m.x, m.y) +
                       " size PhysicalSize { width: " + std::to_string(m.w) + ", height: " + std::to_string(m.h) +
                       " } scale " + num(m.scale) + " → logical (" + num(spec.x) + ", " + num(spec.y) + ") " +
                       num(spec.width) + "x" + num(spec.height));
    auto created = host.create_snip_window(spec);
    if (!created) {
      diag("vision", "snip #" + std::to_string(i) + " falhou: " + created.error());
      // One monitor's failure is logged and the others still get their windows; the returned
      // status does not report it.
      continue;
    }
    if (*created)
      diag("vision", "snip #" + std::to_string(i) + " criada em " + position_text((*created)->first, (*created)->second));
  }
  return {};
}

}  // namespace tavro::vision
