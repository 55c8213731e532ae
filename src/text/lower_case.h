#pragma once

#include <string>
#include <string_view>

// Unicode case folding for comparisons and matching (application names, URLs).
namespace parlavo::text {

// Full Unicode lower-case mapping in the root locale, so the result never
// depends on the user's locale: "İ" becomes "i̇" (two code points), final and
// medial sigma follow context, "ß" stays. Invalid UTF-8 sequences become
// U+FFFD.
std::string to_lower(std::string_view text);

}  // namespace parlavo::text
