#pragma once

#include <cstddef>

#include <nlohmann/json.hpp>

namespace parlavo::testing {

// Arrays nested `depth` deep (at least 1), built without recursion so that any depth can be
// made; the library frees such a tree without recursion too.
inline nlohmann::json nested_arrays(std::size_t depth)
{
    auto value = nlohmann::json::array();
    for (std::size_t i = 1; i < depth; ++i) {
        auto outer = nlohmann::json::array();
        outer.push_back(std::move(value));
        value = std::move(outer);
    }
    return value;
}

}
