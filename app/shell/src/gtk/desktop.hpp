#pragma once
// What the windows learn from the desktop they open on: whether a window manager keeps the
// keep-above windows above, what frame it puts round a window, whether a compositor blends
// transparent windows with what lies below, and which user action a window answers. Main
// thread only.
#include <gtk/gtk.h>

#include <cstdint>

#include "tavro/shell/window_placement.hpp"
#include "web_window.hpp"

namespace tavro::shell {

// A window manager that keeps keep-above windows above the rest is running.
bool window_manager_running();

// The time of the user's action a window answers: the event being handled, else the last
// one the display saw or noted with note_user_time (a global shortcut's key press reaches no
// window). GDK_CURRENT_TIME when none is known.
std::uint32_t user_time();
void note_user_time(std::uint32_t time);
// Brings the window forward with the keyboard focus for the user's latest action.
void present(GtkWindow* window);

// The frame of the last decorated window mapped, the guess for the next one before its own.
FrameExtents known_frame();
// Placed windows, once first mapped, are placed again with their real frame when it differs
// from the one they were placed with; hidden and shown again, they come back where they stood.
void refit_when_mapped(Shell::Window& w);
// Hides the window, keeping where it stands (the user may have moved or resized it) as its
// place when shown again.
void hide_window(Shell::Window& w);

// Transparent windows: without a compositor what lies below cannot show through, so the
// view's background turns opaque and the page's root carries the class "opaque-screen" (for
// square corners and solid colours). Follows the compositor as it starts and stops.
void follow_compositing(Shell::Window& w);
void apply_compositing(Shell::Window& w);
void stop_following_compositing(Shell::Window& w);

// A selection window, laid over its monitor outside the window manager's reach (see
// WindowSpec::cover_monitor), takes the keyboard once mapped; the page hears where the window
// really is (`snip:origem`, its physical top-left corner) whenever that changes, so a region
// is measured from there.
void cover_monitor(Shell::Window& w, const WindowSpec& spec);
// Ends the tries at the keyboard of a window going away.
void stop_keyboard_retry(Shell::Window& w);

}  // namespace tavro::shell
