#pragma once
// The keyboard stays with the user's window: the overlay and the result card are used by
// pointer alone, and what the program shows or hides never leaves the user's typing elsewhere.
// Main thread only.
#include <gtk/gtk.h>

namespace tavro::shell {

// A window used by pointer alone: the window manager is told it takes no keyboard, and one
// that makes it the active window all the same (on a click, or as it maps) is asked to give
// the focus back to the window the user had before.
void never_take_the_keyboard(GtkWindow* window);
// When the active window is one that takes no keyboard, hands the focus back to the window
// the user had before (after the selection, which held the keyboard, and after a result).
void give_the_keyboard_back();

}  // namespace tavro::shell
