/*
 * Quotes a present label with fmt's debug format, which also escapes control characters.
 */
#include "transcription/detail/words.h"

#include <fmt/format.h>

namespace parlavo::transcription::detail {

std::string optional_text(std::optional<std::string> const& value)
{
    return value ? fmt::format("Some({:?})", *value) : std::string("None");
}

}
