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
// read (a terminal, a program without accessibility), what that program holds as the
// desktop's primary selection.
//
// Blocking (the accessibility service and the selection owner answer with a delay): the
// start of a dictation runs it on the blocking pool.
namespace parlavo::context {

// None when nothing is selected. A selection is returned exactly as it is, white space
// included.
std::optional<std::string> capture_selected_text(platform::Accessibility& accessibility,
                                                 platform::Clipboard& clipboard);

}
