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

// A window's wish: its top-left corner (none: it has no place of its own), its inner size and
// the least size it may be given.
struct WindowRequest {
  std::optional<int> x, y;
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
};

// A window with a place belongs to the monitor holding its top-left corner (the nearest one
// when none does); one without belongs to the primary monitor and is centred on it. The size
// shrinks to the work area, never below the least size, and the window moves the least it
// must to lie whole on it. With no monitor known the request stands as it is.
ScreenRect place_window(const WindowRequest& request, const std::vector<MonitorArea>& monitors);

}  // namespace tavro::shell
