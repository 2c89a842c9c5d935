#pragma once
// Where a window opens on the desktop, decided without a window toolkit: on the monitor it
// belongs to, and whole on that monitor's work area, whether or not a window manager would
// have moved it there. Every value is in the toolkit's logical pixels.
#include <optional>
#include <vector>

namespace tavro::shell {

struct ScreenRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ScreenRect&) const = default;
};

struct MonitorArea {
  ScreenRect geometry;
  ScreenRect workarea;  // the geometry less the panels; empty when unknown
  bool primary = false;
};

// The monitors the display server lists (which include those made by splitting one screen,
// `xrandr --setmonitor`) with what the toolkit knows of them: each takes the work area and the
// primary mark of the toolkit's monitor it overlaps most, the work area cut to its own bounds.
// Without a listing the toolkit's monitors stand.
std::vector<MonitorArea> with_toolkit_areas(const std::vector<ScreenRect>& listed,
                                            const std::vector<MonitorArea>& toolkit);

// What a window manager adds around a window (_NET_FRAME_EXTENTS); none without one.
struct FrameExtents {
  int left = 0, right = 0, top = 0, bottom = 0;
  bool operator==(const FrameExtents&) const = default;
};

// A window's wish: the top-left corner of its frame (none: it has no place of its own), its
// inner size, the least inner size it may be given, and its frame.
struct WindowRequest {
  std::optional<int> x, y;
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
  FrameExtents frame{};
  // A window already on the screen (its frame's rectangle) this one opens clear of, beside it,
  // when the work area has room there for at least the least size.
  std::optional<ScreenRect> clear_of{};
};

// A window with a place belongs to the monitor holding its top-left corner (the nearest one
// when none does); one without belongs to the primary monitor and is centred on it. The window
// with its frame shrinks to the work area, and moves the least it must to lie whole on it. The
// least size gives way on a work area smaller than it: a window too tall for a small screen is
// still reachable whole. Placed so over a window it must stay clear of, it goes instead to the
// side of that window (below, above, right or left of it) where it keeps the most of its size,
// as near its own place as that side allows. Answers the frame's top-left corner and the
// inner size. With no monitor known the request stands as it is.
ScreenRect place_window(const WindowRequest& request, const std::vector<MonitorArea>& monitors);

}  // namespace tavro::shell
