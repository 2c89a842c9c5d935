#pragma once
// Apart from window_driving.hpp, since Xlib's macros (Bool, Status, None) clash with names the
// other window tests use.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace tavro::shell {

// The child of the root window holding a window: its frame under a window manager.
inline ::Window top_level_of(::Window w) {
  Display* dpy = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  for (;;) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &children, &n)) return 0;
    if (children) XFree(children);
    if (parent == root || parent == 0) return w;
    w = parent;
  }
}

}  // namespace tavro::shell
