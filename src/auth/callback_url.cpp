/*
 * Splits a link from left to right, cutting each part off the front of what remains. The whole
 * text is checked for blanks and control characters before any cutting, and a scheme is required.
 */
#include "auth/callback_url.h"

#include <algorithm>

namespace parlavo::auth {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_scheme_char(char c) { return is_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

// Cuts `text` at the first of `stops`, returning what came before.
std::string_view take_until(std::string_view& text, std::string_view stops)
{
    // With no stop character the search gives npos, which the minimum turns into the full length,
    // so the rest is taken whole.
    auto const end = std::min(text.find_first_of(stops), text.size());
    auto const head = text.substr(0, end);
    text.remove_prefix(end);
    return head;
}

}

tl::expected<UrlParts, std::string> split_url(std::string_view url)
{
    // Read as unsigned, bytes from 0x80 up are not mistaken for control characters.
    if (std::ranges::any_of(url, [](unsigned char c) { return c <= 0x20 || c == 0x7F; }))
        return tl::unexpected(std::string("white space or control character in URL"));
    auto const colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0 || !is_alpha(url[0]))
        return tl::unexpected(std::string("relative URL without a scheme"));
    if (!std::all_of(url.begin(), url.begin() + colon, is_scheme_char))
        return tl::unexpected(std::string("invalid character in scheme"));

    UrlParts parts;
    // Setting bit 0x20 lower-cases a letter: 'P' (0x50) becomes 'p' (0x70).
    std::ranges::transform(url.substr(0, colon), std::back_inserter(parts.scheme),
                           [](char c) { return is_alpha(c) ? static_cast<char>(c | 0x20) : c; });
    auto rest = url.substr(colon + 1);
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        parts.authority = take_until(rest, "/?#");
    }
    parts.path = take_until(rest, "?#");
    // The path also stops at "#", so in "a:b#c?d" the question mark stays in the fragment and the
    // query is empty.
    if (rest.starts_with('?')) {
        rest.remove_prefix(1);
        parts.query = take_until(rest, "#");
    }
    if (rest.starts_with('#'))
        parts.fragment = rest.substr(1);
    return parts;
}

}
