#pragma once

#include <string>
#include <string_view>

// Percent-encoded text of URLs, as the auth callbacks and the web views' requests carry it.
// Pure function; any thread.
namespace parlavo::text {

// Every "%XX" (two hexadecimal digits, either case) becomes its byte; a "%" not followed by
// two hexadecimal digits stays as it is. The bytes are not checked for UTF-8.
std::string percent_decode(std::string_view text);

}
