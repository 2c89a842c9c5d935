/*
 * Maps a pointer position in a window to the edge or corner a drag there would resize, and an edge
 * to its CSS cursor name.
 */
#include "tavro/shell/resize_edges.hpp"

namespace tavro::shell {

std::optional<WindowEdge> resize_edge(double x, double y, int width, int height) {
  if (x < 0 || y < 0 || x >= width || y >= height) return std::nullopt;
  const bool left = x < kResizeBand, right = x >= width - kResizeBand;
  const bool top = y < kResizeBand, bottom = y >= height - kResizeBand;
  if (!left && !right && !top && !bottom) return std::nullopt;
  // Near a corner, a press on either side takes both.
  const bool near_left = x < kResizeCorner, near_right = x >= width - kResizeCorner;
  const bool near_top = y < kResizeCorner, near_bottom = y >= height - kResizeCorner;
  // A press in the left band with y below kResizeCorner sets both north and west, even when y is
  // past the top band.
  const bool north = top || ((left || right) && near_top);
  const bool south = bottom || ((left || right) && near_bottom);
  const bool west = left || ((top || bottom) && near_left);
  const bool east = right || ((top || bottom) && near_right);
  // Corners are tested before plain sides, since a corner also sets north or south. In a window so
  // small that opposite bands overlap, north beats south and west beats east.
  if (north && west) return WindowEdge::NorthWest;
  if (north && east) return WindowEdge::NorthEast;
  if (south && west) return WindowEdge::SouthWest;
  if (south && east) return WindowEdge::SouthEast;
  if (north) return WindowEdge::North;
  if (south) return WindowEdge::South;
  // The early return left at least one edge set, so here it is west or east.
  return west ? WindowEdge::West : WindowEdge::East;
}

const char* resize_cursor_name(WindowEdge edge) {
  switch (edge) {
    case WindowEdge::NorthWest: return "nw-resize";
    case WindowEdge::North: return "n-resize";
    case WindowEdge::NorthEast: return "ne-resize";
    case WindowEdge::West: return "w-resize";
    case WindowEdge::East: return "e-resize";
    case WindowEdge::SouthWest: return "sw-resize";
    case WindowEdge::South: return "s-resize";
    case WindowEdge::SouthEast: return "se-resize";
  }
  return "default";
}

}  // namespace tavro::shell
