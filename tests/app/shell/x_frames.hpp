#pragma once
// Apart from window_driving.hpp, since Xlib's macros (Bool, Status, None) clash with names the
// other window tests use.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include "window_driving.hpp"

namespace tavro::shell {

// The child of the root window holding a window: its frame under a window manager.
// A window manager may take a frame away meanwhile (a tiling one does as it lays windows out
// again): that answers no window rather than ending the test on an X error.
inline ::Window top_level_of(::Window w) {
  GdkDisplay* display = gdk_display_get_default();
  Display* dpy = GDK_DISPLAY_XDISPLAY(display);
  gdk_x11_display_error_trap_push(display);
  for (;;) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &children, &n)) {
      w = 0;
      break;
    }
    if (children) XFree(children);
    if (parent == root || parent == 0) break;
    w = parent;
  }
  if (gdk_x11_display_error_trap_pop(display) != 0) return 0;
  return w;
}

// Waits until the window manager has handled everything this program asked of it so far (a
// window shown, raised, moved or handed the focus) and this thread has heard what came of it.
// The manager answers requests in the order they reach it: it is asked for the frame of a new
// window that is never shown, and once it has written that answer, it has dealt with all that
// was sent before. Without a window manager the X server's own round trip is enough. What the
// program does on hearing the outcome (the last step here) the next call covers.
inline bool window_manager_caught_up() {
  const auto drain = [] {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  };
  drain();
  GdkDisplay* display = gdk_display_get_default();
  Display* dpy = GDK_DISPLAY_XDISPLAY(display);
  bool answered = true;
  // Every window manager of the test desktops answers it; a bare X server has none to ask.
  if (gdk_x11_screen_supports_net_wm_hint(GDK_X11_SCREEN(gdk_display_get_default_screen(display)),
                                          gdk_atom_intern_static_string("_NET_REQUEST_FRAME_EXTENTS"))) {
    const ::Window root = DefaultRootWindow(dpy);
    const ::Window probe = XCreateSimpleWindow(dpy, root, 0, 0, 1, 1, 0, 0, 0);
    const Atom extents = XInternAtom(dpy, "_NET_FRAME_EXTENTS", False);
    XEvent ask{};
    ask.xclient.type = ClientMessage;
    ask.xclient.window = probe;
    ask.xclient.message_type = XInternAtom(dpy, "_NET_REQUEST_FRAME_EXTENTS", False);
    ask.xclient.format = 32;
    XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ask);
    XFlush(dpy);
    // Nothing of the program runs meanwhile, so nothing it asks for slips in after the probe.
    const auto until = std::chrono::steady_clock::now() + kPatience;
    answered = false;
    while (!answered && std::chrono::steady_clock::now() < until) {
      Atom type = 0;
      int format = 0;
      unsigned long n = 0, after = 0;
      unsigned char* data = nullptr;
      answered = XGetWindowProperty(dpy, probe, extents, 0, 4, False, AnyPropertyType, &type, &format, &n, &after,
                                    &data) == Success &&
                 type != 0;
      if (data) XFree(data);
      if (!answered) g_usleep(10000);
    }
    XDestroyWindow(dpy, probe);
  }
  gdk_display_sync(display);
  drain();
  return answered;
}

}  // namespace tavro::shell
