#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/accessibility.h"

// The text around the caret of the focused field, cleaned for a language model: the lines
// within about a thousand bytes either side of the caret, without lines that are very long
// or mostly not ASCII text (minified code, base64, binary noise), without long runs of blank
// lines, at most 2000 characters. The correction prompt and the speech context use it to
// know what the user is writing in. Pure; any thread.
namespace parlavo::context {

struct ContextWindow {
    std::string text;                  // at least 20 bytes, at most 2000 characters
    std::size_t estimated_tokens = 0;  // bytes / 4
    bool operator==(ContextWindow const&) const = default;
};

// None when fewer than 20 bytes of text are left.
std::optional<ContextWindow> extract_context_window(platform::FocusedText const& focused);

}
