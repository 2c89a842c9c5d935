#pragma once
// Why a global shortcut's key grab failed: keybinder answers only that it did.
#include <string>
#include <string_view>

// Xlib's types stay out of this header: its macros (Status, None, ...) clash with ours.
struct _XDisplay;

namespace tavro::shell {

// The reason text (shortcuts.hpp's texts) for the accelerator ("<Control><Alt>l") on the X
// display, or on none (nullptr) when the program's display is not an X11 one. It tries the
// grab itself, with every lock-key variant keybinder grabs, and lets it go again.
std::string grab_failure_reason(::_XDisplay* display, std::string_view accelerator);
// The same on the toolkit's display.
std::string grab_failure_reason(std::string_view accelerator);

}  // namespace tavro::shell
