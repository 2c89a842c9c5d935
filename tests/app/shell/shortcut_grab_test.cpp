// Why a shortcut's key grab failed, on a private X server (tests/tools/with-xvfb): only a
// grab another client holds reads as "already in use".
#include <gtest/gtest.h>

#include <string>

#include "gtk/shortcut_grab.hpp"
#include "tavro/shell/shortcuts.hpp"

#include <X11/Xlib.h>

namespace {

using namespace tavro::shell;

TEST(ShortcutGrab, SaysWhyAGrabFailed) {
  Display* program = XOpenDisplay(nullptr);
  Display* other = XOpenDisplay(nullptr);
  ASSERT_TRUE(program && other) << "run through tests/tools/with-xvfb";

  // No X display (a toolkit on Wayland): not "in use".
  EXPECT_EQ(grab_failure_reason(nullptr, "<Control><Alt>l"), texts::kNoX11Display);

  // Free: the probe takes nothing from anyone and says it cannot tell; the key stays free.
  EXPECT_EQ(grab_failure_reason(program, "<Control><Alt>l"), texts::kGrabFailedUnknown);

  // Held by another client, with Num Lock only (as a grab of the bare key and its lock
  // variants meets it): in use.
  const KeyCode l = XKeysymToKeycode(other, XStringToKeysym("l"));
  XGrabKey(other, l, ControlMask | Mod1Mask | Mod2Mask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
  XSync(other, False);
  EXPECT_EQ(grab_failure_reason(program, "<Control><Alt>l"), texts::kShortcutTaken);
  // Another key is still free.
  EXPECT_EQ(grab_failure_reason(program, "<Control><Alt>p"), texts::kGrabFailedUnknown);

  XCloseDisplay(other);
  XCloseDisplay(program);
}

}  // namespace
