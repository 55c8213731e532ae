#pragma once

#include <string>

#include <tl/expected.hpp>

#include "net/http_response.h"

// The body of an HTTP answer as UTF-8 text, decoded by the charset it declares: a byte-order
// mark first, then the "charset" parameter of its Content-Type, UTF-8 when neither says.
// Other charsets go through ICU's converters. Pure; any thread.
namespace parlavo::correction::detail {

enum class Malformed {
    Fail,     // bytes that are not text in the charset fail the decoding
    Replace,  // they become U+FFFD
};

// The text, or why it could not be had (a charset ICU does not know, or malformed bytes).
tl::expected<std::string, std::string> reply_text(net::HttpResponse const& response, Malformed malformed);

}
