#include "keyboard_focus.hpp"

#include "desktop.hpp"

#include <vector>

// Last: Xlib's macros (Status, None) would clash with the names above.
#include <X11/Xatom.h>
#include <gdk/gdkx.h>

namespace tavro::shell {
namespace {

// The last window the window manager made active that takes the keyboard: the user's.
::Window g_users_window = 0;
bool g_watching = false;

Display* xdisplay() {
  GdkDisplay* d = gdk_display_get_default();
  return d && GDK_IS_X11_DISPLAY(d) ? GDK_DISPLAY_XDISPLAY(d) : nullptr;
}

::Window active_window(Display* dpy) {
  Atom type = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  ::Window w = 0;
  if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False), 0, 1, False,
                         XA_WINDOW, &type, &format, &n, &after, &data) == Success &&
      data && format == 32 && n == 1)
    w = static_cast<::Window>(reinterpret_cast<const unsigned long*>(data)[0]);
  if (data) XFree(data);
  return w;
}

// One of this program's windows that takes no keyboard.
bool takes_no_keyboard(::Window w) {
  GdkWindow* gdk = w ? gdk_x11_window_lookup_for_display(gdk_display_get_default(), w) : nullptr;
  return gdk && !gdk_window_get_accept_focus(gdk);
}

// Asked as a pager asks: every window manager honours it, whatever its focus-stealing rules.
void activate(Display* dpy, ::Window w) {
  XEvent ask{};
  ask.xclient.type = ClientMessage;
  ask.xclient.window = w;
  ask.xclient.message_type = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
  ask.xclient.format = 32;
  ask.xclient.data.l[0] = 2;
  ask.xclient.data.l[1] = static_cast<long>(user_time());
  XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &ask);
  XFlush(dpy);
}

void follow_active_window(Display* dpy) {
  const ::Window active = active_window(dpy);
  if (!takes_no_keyboard(active)) {
    if (active != 0) g_users_window = active;
    return;
  }
  if (g_users_window == 0) return;
  // The user's window may have gone meanwhile: asking for it then is no error of ours.
  GdkDisplay* display = gdk_display_get_default();
  gdk_x11_display_error_trap_push(display);
  activate(dpy, g_users_window);
  gdk_x11_display_error_trap_pop_ignored(display);
}

GdkFilterReturn on_root_event(GdkXEvent* xevent, GdkEvent*, gpointer) {
  const auto* e = static_cast<const XEvent*>(xevent);
  Display* dpy = xdisplay();
  if (dpy && e->type == PropertyNotify && e->xproperty.atom == XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False))
    follow_active_window(dpy);
  return GDK_FILTER_CONTINUE;
}

void watch_active_window() {
  Display* dpy = xdisplay();
  if (g_watching || !dpy) return;
  g_watching = true;
  GdkWindow* root = gdk_get_default_root_window();
  gdk_window_set_events(root, static_cast<GdkEventMask>(gdk_window_get_events(root) | GDK_PROPERTY_CHANGE_MASK));
  gdk_window_add_filter(root, on_root_event, nullptr);
  const ::Window active = active_window(dpy);
  if (!takes_no_keyboard(active)) g_users_window = active;
}

}  // namespace

void never_take_the_keyboard(GtkWindow* window) {
  gtk_window_set_accept_focus(window, FALSE);
  // Without the take-focus protocol the window is one that takes no input at all, which a
  // window manager never makes active (one that can ask it to take the focus itself may make
  // it active on a click while the keyboard goes nowhere).
  gtk_widget_realize(GTK_WIDGET(window));
  if (Display* dpy = xdisplay()) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    Atom* protocols = nullptr;
    int n = 0;
    if (gdk && XGetWMProtocols(dpy, GDK_WINDOW_XID(gdk), &protocols, &n)) {
      const Atom take_focus = XInternAtom(dpy, "WM_TAKE_FOCUS", False);
      std::vector<Atom> kept;
      for (int i = 0; i < n; ++i)
        if (protocols[i] != take_focus) kept.push_back(protocols[i]);
      XSetWMProtocols(dpy, GDK_WINDOW_XID(gdk), kept.data(), static_cast<int>(kept.size()));
      XFree(protocols);
    }
  }
  watch_active_window();
}

void give_the_keyboard_back() {
  if (Display* dpy = xdisplay(); dpy && g_watching) follow_active_window(dpy);
}

}  // namespace tavro::shell
