#pragma once

#include <optional>
#include <string_view>

#include "platform/accessibility.h"

// What the injector makes of a reading of the focused field (Accessibility's
// focused_text_with_caret): where the dictated text meets the text already there, and
// whether an insertion whose answer never came reached the field all the same. Pure; any
// thread.
namespace parlavo::injection {

// The field's text before the caret, or before the selection an insertion replaces; none
// when the reading has no caret or the caret lies beyond what was read.
std::optional<std::string_view> text_before_caret(platform::FocusedText const& field);

// True when `text` needs one space in front to stand apart from `before_caret`: that text
// ends with something other than white space, an opening bracket or an opening quote, and
// `text` starts with a letter or a digit. "Hello world." then "Again." read as two sentences.
bool needs_separating_space(std::string_view before_caret, std::string_view text);

// True when a reading taken after an insertion of `inserted` shows it in the field: the text
// before the caret as it was, then `inserted` (or as much of it as the reading holds), in a
// field that changed. `before` is the reading taken just before the insertion; without one,
// only a field that holds nothing but `inserted` (one that was empty) shows it.
bool holds_insertion(std::optional<platform::FocusedText> const& before, std::string_view inserted,
                     std::optional<platform::FocusedText> const& after);

}
