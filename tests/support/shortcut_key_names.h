#pragma once

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// The named keys the settings page lets the user record a shortcut with (every other key
// name but characters and F1 to F24 is refused there), read from the page's own list.
namespace parlavo::testing {

inline std::vector<std::string> shortcut_key_names()
{
    std::ifstream file(PARLAVO_SHORTCUT_KEYS_PATH);
    auto const names = nlohmann::json::parse(file, nullptr, false);
    if (!names.is_array() || names.empty())
        throw std::runtime_error("unreadable key list " PARLAVO_SHORTCUT_KEYS_PATH);
    return names.get<std::vector<std::string>>();
}

}
