#pragma once

#include <string_view>

namespace parlavo::pipeline::detail {

// The window that shows the pipeline's state while it records, whichever file of the module
// shows, hides or tells it.
inline constexpr std::string_view overlay_window = "recording-overlay";

}
