#pragma once

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "shell/window_spec.h"

// One window of the configuration file's "windows" list. Pure function; any thread.
namespace parlavo::shell::detail {

// "label" and "url" are required; the keys of `WindowSpec` take its defaults when absent.
// The schema's other keys are accepted only at the one value this shell implements
// ("fullscreen": false, "titleBarStyle": "Visible", ...), and any key beyond those fails,
// so the configuration never asks for a window the shell would quietly not give.
Result<WindowSpec> parse_window_entry(nlohmann::json const& entry);

}
