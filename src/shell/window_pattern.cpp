#include "shell/window_pattern.h"

#include <optional>

#include <fmt/format.h>

namespace parlavo::shell {

namespace {

// The end of the set that opens at `open` (just past its "]"), or none when it never closes.
// A "]" right after "[" or "[!" belongs to the set.
std::optional<std::size_t> set_end(std::string_view pattern, std::size_t open)
{
    std::size_t pos = open + 1;
    if (pos < pattern.size() && pattern[pos] == '!')
        ++pos;
    if (pos < pattern.size() && pattern[pos] == ']')
        ++pos;
    auto const close = pattern.find(']', pos);
    if (close == std::string_view::npos)
        return std::nullopt;
    return close + 1;
}

// Whether `c` is in the set pattern[open, end).
bool set_contains(std::string_view pattern, std::size_t open, std::size_t end, char c)
{
    std::size_t pos = open + 1;
    bool const negated = pattern[pos] == '!';
    if (negated)
        ++pos;
    std::size_t const last = end - 1;  // the closing "]"
    bool found = false;
    for (; pos < last; ++pos) {
        bool const is_range = pos + 2 < last && pattern[pos + 1] == '-';
        if (is_range) {
            found = found || (pattern[pos] <= c && c <= pattern[pos + 2]);
            pos += 2;
        } else {
            found = found || pattern[pos] == c;
        }
    }
    return found != negated;
}

// Matches the pattern element at `p` against the character `c`; returns where the element ends in the
// pattern, or none when it does not match.
std::optional<std::size_t> match_one(std::string_view pattern, std::size_t p, char c)
{
    if (pattern[p] == '?')
        return p + 1;
    if (pattern[p] == '[') {
        auto const end = set_end(pattern, p);
        if (!end || !set_contains(pattern, p, *end, c))
            return std::nullopt;
        return *end;
    }
    if (pattern[p] != c)
        return std::nullopt;
    return p + 1;
}

}

Result<void> check_window_pattern(std::string_view pattern)
{
    for (std::size_t pos = 0; pos < pattern.size(); ++pos) {
        if (pattern[pos] != '[')
            continue;
        auto const end = set_end(pattern, pos);
        if (!end)
            return make_error(AppError::config(
                fmt::format("window pattern \"{}\": the set opened at {} is never closed", pattern, pos)));
        pos = *end - 1;
    }
    return {};
}

bool window_pattern_matches(std::string_view pattern, std::string_view label)
{
    if (!check_window_pattern(pattern).has_value())
        return false;
    // Greedy matching with one backtrack point: the last "*" seen, and how much of the label
    // it has taken so far.
    std::size_t p = 0;
    std::size_t l = 0;
    std::optional<std::size_t> star;
    std::size_t star_label = 0;
    while (l < label.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = ++p;
            star_label = l;
            continue;
        }
        if (p < pattern.size()) {
            if (auto const next = match_one(pattern, p, label[l])) {
                p = *next;
                ++l;
                continue;
            }
        }
        if (!star)
            return false;
        p = *star;
        l = ++star_label;
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

}
