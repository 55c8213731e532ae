#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "settings/enums.h"

// A fixed table of application names with their kinds, ordered by length at compile time:
// the classifier sits on the path that starts a recording, and a lookup only compares the
// few entries of the name's length.
namespace parlavo::settings::detail {

struct KnownApp {
    std::string_view name;
    AppCategory category;
};

constexpr bool shorter(KnownApp const& a, KnownApp const& b) { return a.name.size() < b.name.size(); }

constexpr bool ordered(KnownApp const& a, KnownApp const& b)
{
    return a.name.size() != b.name.size() ? a.name.size() < b.name.size() : a.name < b.name;
}

template <std::size_t N> constexpr std::array<KnownApp, N> by_length(KnownApp const (&apps)[N])
{
    std::array<KnownApp, N> sorted = std::to_array(apps);
    std::sort(sorted.begin(), sorted.end(), ordered);
    return sorted;
}

// A name in two places would make the answer depend on the order of the lookups.
template <std::size_t N> constexpr bool unique(std::array<KnownApp, N> const& sorted)
{
    return std::adjacent_find(sorted.begin(), sorted.end(),
                              [](auto const& a, auto const& b) { return a.name == b.name; })
           == sorted.end();
}

template <std::size_t N> std::optional<AppCategory> find(std::array<KnownApp, N> const& table, std::string_view name)
{
    auto const probe = KnownApp{name, AppCategory::Other};
    auto const [first, last] = std::equal_range(table.begin(), table.end(), probe, shorter);
    for (auto it = first; it != last; ++it) {
        if (it->name == name)
            return it->category;
    }
    return std::nullopt;
}

constexpr bool has_upper_case(std::string_view name)
{
    return std::any_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

}
