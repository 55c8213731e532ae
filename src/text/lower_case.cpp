/*
 * Lower-cases the text as a whole through ICU's UTF-16 string, so that neighbouring letters count:
 * "ΟΣ" becomes "ος".
 */
#include "text/lower_case.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace parlavo::text {

std::string to_lower(std::string_view text)
{
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string result;
    unicode.toUTF8String(result);
    return result;
}

}
