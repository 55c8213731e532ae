/*
 * Converts single values and whole query strings to and from the form encoding. Parsing splits the
 * raw text first and decodes each key and value afterwards, so an escaped "&" or "=" never acts as
 * a separator; lookups then compare with the decoded keys.
 */
#include "auth/form_urlencoded.h"

#include <algorithm>

#include "text/percent_decoding.h"

namespace parlavo::auth {
namespace {

bool stays_unescaped(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-'
           || c == '.' || c == '_';
}

}

std::string form_urlencode(std::string_view text)
{
    constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // The unsigned type matters: where char is signed, a byte such as 0xC3 would be negative, and
    // so would the index c >> 4. Here it becomes "%C3".
    for (unsigned char c : text) {
        if (stays_unescaped(c)) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 0xF];
        }
    }
    return out;
}

std::string form_urldecode(std::string_view text)
{
    // A "+" is a space only where it stands literally: "%2B" decodes to "+" afterwards.
    std::string spaced(text);
    std::replace(spaced.begin(), spaced.end(), '+', ' ');
    return text::percent_decode(spaced);
}

FormPairs parse_form_pairs(std::string_view query)
{
    FormPairs pairs;
    while (!query.empty()) {
        // For the last piece find gives npos, which is cut to the size; end + 1 is clamped as
        // well, because remove_prefix must not go past the end of the view.
        auto const end = std::min(query.find('&'), query.size());
        auto const piece = query.substr(0, end);
        query.remove_prefix(std::min(end + 1, query.size()));
        if (piece.empty())
            continue;
        auto const equals = piece.find('=');
        if (equals == std::string_view::npos)
            pairs.emplace_back(form_urldecode(piece), std::string());
        else
            pairs.emplace_back(form_urldecode(piece.substr(0, equals)), form_urldecode(piece.substr(equals + 1)));
    }
    return pairs;
}

std::optional<std::string> first_form_value(FormPairs const& pairs, std::string_view key)
{
    auto const it = std::ranges::find(pairs, key, &FormPairs::value_type::first);
    if (it == pairs.end())
        return std::nullopt;
    return it->second;
}

}
