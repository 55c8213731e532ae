#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The application/x-www-form-urlencoded form of query strings: the redirect query of the
// hosted authentication requests is written in it, and auth callbacks carry their outcome in
// it. Pure functions; any thread.
namespace parlavo::auth {

// ASCII letters, digits and "*-._" stay, a space becomes "+", every other byte "%XX"
// (upper-case hexadecimal).
std::string form_urlencode(std::string_view text);

// "+" becomes a space and "%XX" the byte; a "%" not followed by two hexadecimal digits
// stays as it is. The bytes are not checked for UTF-8.
std::string form_urldecode(std::string_view text);

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// Pairs split at "&" (empty pieces skipped), key and value at the first "=" (a piece
// without one is a key with an empty value), both decoded; order kept.
FormPairs parse_form_pairs(std::string_view query);

// The value of the first pair named `key`, or none.
std::optional<std::string> first_form_value(FormPairs const& pairs, std::string_view key);

}
