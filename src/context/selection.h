#pragma once

#include <optional>
#include <string>

namespace parlavo::platform {
class Accessibility;
class Clipboard;
}

// The text the user had selected when a dictation started, so the correction can continue
// it. Read without a key press: a synthesised copy shortcut would interrupt the program
// running in a terminal, and the clipboard is the user's. The focused field's own
// selection when the accessibility service can read the field; only for a field it cannot
// read (a program without accessibility), what that program holds as the desktop's primary
// selection. Never a terminal's primary selection: highlighted output is not something a
// paste replaces, so it would land at the prompt ahead of the dictation, and a line break in
// it would run it.
//
// Blocking (the accessibility service and the selection owner answer with a delay): the
// start of a dictation runs it on the blocking pool.
namespace parlavo::context {

// None when nothing is selected. A selection is returned exactly as it is, white space
// included. `window_class` is the class of the window the dictation goes to, when known.
std::optional<std::string> capture_selected_text(platform::Accessibility& accessibility, platform::Clipboard& clipboard,
                                                 std::optional<std::string> const& window_class);

}
