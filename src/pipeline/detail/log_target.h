#pragma once

#include <string_view>

namespace parlavo::pipeline::detail {

// The target of the orchestrator's log records, whichever file of the module writes them.
inline constexpr std::string_view log_target = "parlavo_lib::pipeline::orchestrator";

}
