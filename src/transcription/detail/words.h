#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Text helpers of the transcript, over UTF-8 with Unicode's White_Space property (not just
// ASCII blanks: the service may put a no-break or ideographic space between words).
namespace parlavo::transcription::detail {

// Without leading and trailing white space.
std::string_view trim_white_space(std::string_view text);

// The number of non-empty pieces between runs of white space.
std::uint64_t count_words(std::string_view text);

// The first `count` characters (code points) of `text`.
std::string_view first_characters(std::string_view text, std::size_t count);

}
