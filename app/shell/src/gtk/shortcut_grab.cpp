#include "shortcut_grab.hpp"

#include <gtk/gtk.h>

#include "tavro/shell/shortcuts.hpp"

// Xlib defines Status and other plain words as macros, so it comes after every header of ours.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace tavro::shell {
namespace {

int grab_error = 0;

int note_error(Display*, XErrorEvent* e) {
  if (grab_error == 0) grab_error = e->error_code;
  return 0;
}

}  // namespace

std::string grab_failure_reason(Display* display, std::string_view accelerator) {
  if (!display) return std::string(texts::kNoX11Display);
  guint keyval = 0;
  GdkModifierType mods{};
  gtk_accelerator_parse(std::string(accelerator).c_str(), &keyval, &mods);
  const KeyCode code = keyval ? XKeysymToKeycode(display, keyval) : 0;
  if (code == 0) return std::string(texts::kNoKeycode);
  unsigned int x_mods = 0;
  if (mods & GDK_CONTROL_MASK) x_mods |= ControlMask;
  if (mods & GDK_SHIFT_MASK) x_mods |= ShiftMask;
  if (mods & GDK_MOD1_MASK) x_mods |= Mod1Mask;
  if (mods & (GDK_SUPER_MASK | GDK_MOD4_MASK)) x_mods |= Mod4Mask;
  const Window root = DefaultRootWindow(display);
  // Caps Lock and Num Lock (Mod2 on every common layout) on or off: the same key for the user.
  const unsigned int locks[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
  XSync(display, False);
  grab_error = 0;
  XErrorHandler previous = XSetErrorHandler(note_error);
  for (unsigned int lock : locks) XGrabKey(display, code, x_mods | lock, root, False, GrabModeAsync, GrabModeAsync);
  XSync(display, False);
  const int error = grab_error;
  for (unsigned int lock : locks) XUngrabKey(display, code, x_mods | lock, root);
  XSync(display, False);
  XSetErrorHandler(previous);
  if (error == BadAccess) return std::string(texts::kShortcutTaken);
  if (error != 0) return fill(texts::kGrabRefused, std::to_string(error));
  return std::string(texts::kGrabFailedUnknown);
}

std::string grab_failure_reason(std::string_view accelerator) {
  GdkDisplay* display = gdk_display_get_default();
  return grab_failure_reason(display && GDK_IS_X11_DISPLAY(display) ? GDK_DISPLAY_XDISPLAY(display) : nullptr,
                             accelerator);
}

}  // namespace tavro::shell
