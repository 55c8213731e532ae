#pragma once

#include <optional>
#include <string>

#include "text/words.h"

// Text helpers of the transcript, over UTF-8 with Unicode's White_Space property (not just
// ASCII blanks: the service may put a no-break or ideographic space between words).
namespace parlavo::transcription::detail {

using text::count_words;
using text::first_characters;
using text::trim_white_space;

// None, or Some("label"): how log lines show an optional label.
std::string optional_text(std::optional<std::string> const& value);

}
