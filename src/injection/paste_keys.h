#pragma once

#include <optional>
#include <string>

// Which keys paste into a window: Ctrl+V everywhere but in terminal emulators, where Ctrl+V
// is a key of the running program (a literal next character in a shell) and the emulator
// pastes on Ctrl+Shift+V.
namespace parlavo::injection {

enum class PasteKeys { CtrlV, CtrlShiftV };

// The keys for a window of class `window_class` (the class part of WM_CLASS); Ctrl+V when
// the class is unknown.
PasteKeys paste_keys_for(std::optional<std::string> const& window_class);

}
