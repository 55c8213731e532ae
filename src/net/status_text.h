#pragma once

#include <optional>
#include <string>
#include <string_view>

// HTTP status codes as messages show them: "401 Unauthorized". The reason phrases come from
// our own table (the IANA registry), never from the peer's status line, so a server cannot
// put text of its choosing into the program's messages.
namespace parlavo::net {

// The registered reason phrase of `code`, or none.
std::optional<std::string_view> reason_phrase(int code);

// "<code> <reason phrase>", or "<code> <unknown status code>" for a code without one.
std::string status_text(int code);

}
