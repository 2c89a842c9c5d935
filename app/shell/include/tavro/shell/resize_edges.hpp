#pragma once
// Which edge or corner of an undecorated window a point lies on, for windows that the user
// resizes by grabbing their border although no frame is drawn around them.
#include <optional>

namespace tavro::shell {

enum class WindowEdge { NorthWest, North, NorthEast, West, East, SouthWest, South, SouthEast };

// The band along each side that resizes, and how far along a side a corner reaches.
inline constexpr int kResizeBand = 6;
inline constexpr int kResizeCorner = 16;

// x and y are relative to the window's top-left corner; nothing inside the band's inner edge.
std::optional<WindowEdge> resize_edge(double x, double y, int width, int height);

// The cursor name (CSS/freedesktop) for an edge.
const char* resize_cursor_name(WindowEdge edge);

}  // namespace tavro::shell
