#pragma once

#include <string_view>

// Terminal emulators as the window system names their windows. A terminal differs from other
// windows in ways several parts of the program care about: it pastes on Ctrl+Shift+V (Ctrl+V
// belongs to the program running inside), its highlighted output is not a selection that a
// paste replaces, and it counts as a place where code is written. Pure; any thread.
namespace parlavo::platform {

// True when `window_class` (the class part of WM_CLASS) is a known terminal emulator's, in
// any letter case: emulators and desktop versions differ in the case of their class ("XTerm"
// and "xterm", "Terminator" and "terminator", "Gnome-terminal" for the server's windows).
bool is_terminal_window_class(std::string_view window_class);

}
