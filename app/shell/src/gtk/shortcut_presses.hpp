#pragma once
// A key held past the desktop's repeat delay sends its press again many times a second; a
// global shortcut acts once per physical press. Main thread only.
namespace tavro::shell {

// Whether this press of a shortcut's key (a GDK keyval) is the first since the key went down,
// rather than the server repeating a key still held.
bool first_press(unsigned keyval);

}  // namespace tavro::shell
