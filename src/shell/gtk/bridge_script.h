#pragma once

#include <string>
#include <string_view>

// The page side of the command bridge: the script the shell injects into each of its own pages
// before the page's scripts run. It defines window.__PARLAVO_IPC__ with invoke, listen,
// unlisten and emit over the script message handler `bridge_handler_name`, and the entry
// through which the shell delivers events (bridge_event_call).
namespace parlavo::shell::gtk {

inline constexpr std::string_view bridge_handler_name = "parlavo";

std::string_view bridge_script();

// The function body the shell calls in a page to deliver an event; its one argument,
// "message", is the JSON text {"event", "target", "payload"}. Data never becomes code: the
// event travels as an argument, not spliced into the script.
std::string_view bridge_event_call();

}
