#pragma once

#include <string_view>

namespace parlavo::hotkey::detail {

// The hotkey's records carry the program's root target, as start-up's do.
inline constexpr std::string_view log_target = "parlavo_lib";

}
