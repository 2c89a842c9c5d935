#pragma once
// The four global shortcuts through the desktop's GlobalShortcuts portal
// (org.freedesktop.portal.GlobalShortcuts on the session bus: KDE Plasma, GNOME 48 and later),
// which reach the program in a Wayland session whichever window has the focus: registered
// with their default keys, confirmed by the desktop's own dialog, heard as the portal's
// Activated signal, one per press. Where the bus offers no such portal nothing changes.
#include <functional>

#include "tavro/shell/shortcuts.hpp"

namespace tavro::shell {

class PortalShortcuts {
 public:
  using OnPress = std::function<void(ShortcutAction)>;
  // Main thread, once: asks the portal on the main loop and returns at once. on_bound runs
  // when the desktop has confirmed the shortcuts (the caller lets its X11 grabs go then, so a
  // press is never heard twice); on_press for each activation afterwards.
  static void start(OnPress on_press, std::function<void()> on_bound);
};

}  // namespace tavro::shell
