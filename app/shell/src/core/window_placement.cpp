/*
 * Decides where a window goes and how large it may be, given the monitors and their work areas. A
 * request is first matched to one monitor, then shrunk and shifted to fit its usable area, and
 * moved beside a rectangle to keep clear of if it would cover it. Monitor lists from two sources
 * can be merged beforehand, so that each listed rectangle gains a work area and a primary mark. In
 * the results the position is that of the outer frame, while width and height leave the frame out.
 */
#include "tavro/shell/window_placement.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace tavro::shell {
namespace {

// Right and bottom edges are exclusive, so a point on the seam of two monitors belongs to one of
// them; the sums are widened to 64 bits so they cannot overflow.
bool holds(const ScreenRect& r, int x, int y) {
  return x >= r.x && y >= r.y && std::int64_t{x} < std::int64_t{r.x} + r.width &&
         std::int64_t{y} < std::int64_t{r.y} + r.height;
}

// Squared distance from a point to the nearest point of a rectangle.
std::int64_t distance2(const ScreenRect& r, int x, int y) {
  // These are the last pixels inside, so x = 1920 is 1 away from a monitor covering 0 to 1919.
  const std::int64_t right = std::int64_t{r.x} + r.width - 1, bottom = std::int64_t{r.y} + r.height - 1;
  const std::int64_t dx = x < r.x ? std::int64_t{r.x} - x : (x > right ? x - right : 0);
  const std::int64_t dy = y < r.y ? std::int64_t{r.y} - y : (y > bottom ? y - bottom : 0);
  return dx * dx + dy * dy;
}

// The list must not be empty. Without both coordinates the choice falls to the primary monitor,
// then the one holding the origin, then the first.
const MonitorArea& owner(const WindowRequest& req, const std::vector<MonitorArea>& monitors) {
  if (!req.x || !req.y) {
    for (const auto& m : monitors)
      if (m.primary) return m;
    for (const auto& m : monitors)
      if (holds(m.geometry, 0, 0)) return m;
    return monitors.front();
  }
  const MonitorArea* best = &monitors.front();
  std::int64_t best_d = std::numeric_limits<std::int64_t>::max();
  for (const auto& m : monitors) {
    const std::int64_t d = distance2(m.geometry, *req.x, *req.y);
    // The strict comparison keeps the earlier monitor on a tie, as when two mirrored ones both
    // contain the point.
    if (d < best_d) {
      best = &m;
      best_d = d;
    }
  }
  return *best;
}

// The start of a span of `size` inside [lo, lo + room) nearest to `want`; at lo when it is wider.
int fit_span(int want, int size, int lo, int room) {
  // For example, size 400 in a room of 1920 from 0 can start at 1520 at the latest, so a wish of
  // 1800 becomes 1520.
  const std::int64_t last = std::int64_t{lo} + room - size;
  if (last < lo) return lo;
  return static_cast<int>(std::clamp<std::int64_t>(want, lo, last));
}

std::int64_t overlap(const ScreenRect& a, const ScreenRect& b) {
  const std::int64_t w = std::min<std::int64_t>(std::int64_t{a.x} + a.width, std::int64_t{b.x} + b.width) -
                         std::max(a.x, b.x);
  const std::int64_t h = std::min<std::int64_t>(std::int64_t{a.y} + a.height, std::int64_t{b.y} + b.height) -
                         std::max(a.y, b.y);
  // Rectangles that merely touch give a zero span and count as not overlapping.
  return w > 0 && h > 0 ? w * h : 0;
}

ScreenRect intersection(const ScreenRect& a, const ScreenRect& b) {
  if (overlap(a, b) == 0) return {};
  const int x = std::max(a.x, b.x), y = std::max(a.y, b.y);
  return {x, y, std::min(a.x + a.width, b.x + b.width) - x, std::min(a.y + a.height, b.y + b.height) - y};
}

}  // namespace

std::vector<MonitorArea> with_toolkit_areas(const std::vector<ScreenRect>& listed,
                                            const std::vector<MonitorArea>& toolkit) {
  if (listed.empty()) return toolkit;
  std::vector<MonitorArea> out;
  bool primary_taken = false;
  for (const ScreenRect& r : listed) {
    MonitorArea m{r, r, false};
    const MonitorArea* best = nullptr;
    std::int64_t best_overlap = 0;
    for (const auto& t : toolkit) {
      // The toolkit area sharing the most surface describes this monitor; with no overlap at all
      // the monitor keeps its full rectangle as work area and is not primary.
      if (const std::int64_t o = overlap(r, t.geometry); o > best_overlap) {
        best = &t;
        best_overlap = o;
      }
    }
    if (best) {
      const ScreenRect wa = intersection(best->workarea.width > 0 ? best->workarea : best->geometry, r);
      if (wa.width > 0) m.workarea = wa;
      // One toolkit area may match several listed rectangles, so the first match takes the primary
      // mark and later ones go without.
      m.primary = best->primary && !primary_taken;
      primary_taken = primary_taken || m.primary;
    }
    out.push_back(m);
  }
  return out;
}

namespace {

// The window placed whole inside `area` as near as it gets to where it wants to be.
ScreenRect place_in(const WindowRequest& req, const ScreenRect& area) {
  const int frame_w = req.frame.left + req.frame.right, frame_h = req.frame.top + req.frame.bottom;
  const int room_w = std::max(area.width - frame_w, 1), room_h = std::max(area.height - frame_h, 1);
  ScreenRect out;
  // The minimum can raise the width but not past the room: width 300, minimum 400 and room 350
  // give 350.
  out.width = std::max(std::min(req.width, room_w), std::min(req.min_width, room_w));
  out.height = std::max(std::min(req.height, room_h), std::min(req.min_height, room_h));
  const int outer_w = out.width + frame_w, outer_h = out.height + frame_h;
  const int want_x = req.x && req.y ? *req.x : area.x + (area.width - outer_w) / 2;
  const int want_y = req.x && req.y ? *req.y : area.y + (area.height - outer_h) / 2;
  out.x = fit_span(want_x, outer_w, area.x, area.width);
  out.y = fit_span(want_y, outer_h, area.y, area.height);
  return out;
}

// The part of the work area on one side of `keep`, a gap away from it; empty when none.
ScreenRect side_of(const ScreenRect& area, const ScreenRect& keep, int side) {
  constexpr int kGap = 8;
  const std::int64_t right = std::int64_t{area.x} + area.width, bottom = std::int64_t{area.y} + area.height;
  std::int64_t x = area.x, y = area.y, r = right, b = bottom;
  switch (side) {
    case 0: y = std::int64_t{keep.y} + keep.height + kGap; break;  // below
    case 1: b = std::int64_t{keep.y} - kGap; break;                 // above
    case 2: x = std::int64_t{keep.x} + keep.width + kGap; break;   // right
    default: r = std::int64_t{keep.x} - kGap; break;                // left
  }
  // A kept rectangle partly or wholly off this area can push an edge outside it, so the edges are
  // pulled back before the empty check.
  x = std::max<std::int64_t>(x, area.x);
  y = std::max<std::int64_t>(y, area.y);
  r = std::min(r, right);
  b = std::min(b, bottom);
  if (r <= x || b <= y) return {};
  return {static_cast<int>(x), static_cast<int>(y), static_cast<int>(r - x), static_cast<int>(b - y)};
}

}  // namespace

ScreenRect place_window(const WindowRequest& req, const std::vector<MonitorArea>& monitors) {
  if (monitors.empty()) return {req.x.value_or(0), req.y.value_or(0), req.width, req.height};
  const MonitorArea& m = owner(req, monitors);
  const ScreenRect area = m.workarea.width > 0 && m.workarea.height > 0 ? m.workarea : m.geometry;
  const ScreenRect out = place_in(req, area);
  const int frame_w = req.frame.left + req.frame.right, frame_h = req.frame.top + req.frame.bottom;
  const auto outer = [&](const ScreenRect& r) { return ScreenRect{r.x, r.y, r.width + frame_w, r.height + frame_h}; };
  // The frame is added for this test, since a border alone can cover the rectangle.
  if (!req.clear_of || overlap(outer(out), *req.clear_of) == 0) return out;
  std::optional<ScreenRect> best;
  for (int side = 0; side < 4; ++side) {
    const ScreenRect room = side_of(area, *req.clear_of, side);
    if (room.width - frame_w < std::max(req.min_width, 1) || room.height - frame_h < std::max(req.min_height, 1))
      continue;
    WindowRequest there = req;
    there.min_width = there.min_height = 0;
    const ScreenRect at = place_in(there, room);
    // The largest result wins, and a tie keeps the earlier side in the order below, above, right,
    // left.
    if (!best || std::int64_t{at.width} * at.height > std::int64_t{best->width} * best->height) best = at;
  }
  // When no side has room for the minimum size, the first placement stands, even though it
  // overlaps.
  return best.value_or(out);
}

}  // namespace tavro::shell
