#pragma once

#include <optional>
#include <string_view>

#include "platform/accessibility.h"

// What the injector makes of a reading of the focused field (Accessibility's
// focused_text_with_caret): where the dictated text meets the text already there. Pure;
// any thread.
namespace parlavo::injection {

// The field's text before the caret, or before the selection an insertion replaces; none
// when the reading has no caret or the caret lies beyond what was read.
std::optional<std::string_view> text_before_caret(platform::FocusedText const& field);

// True when `text` needs one space in front to stand apart from `before_caret`: that text
// ends with something other than white space, an opening bracket or an opening quote, and
// `text` starts with a letter or a digit. "Hello world." then "Again." read as two sentences.
bool needs_separating_space(std::string_view before_caret, std::string_view text);

}
