#pragma once

#include <string>
#include <string_view>

// The page side of the command bridge: the script the shell injects into each of its own pages
// before the page's scripts run. It defines window.__PARLAVO_IPC__ with invoke, listen,
// unlisten and emit over the script message handler `bridge_handler_name`, and the entry
// through which the shell delivers events (bridge_event_call).
//
// The message handler is reachable from every frame of a view, a foreign one included, and
// WebKitGTK does not say which frame sent a message. So each message carries the window's
// bridge key, which only the script holds, and the script is injected only into the top frame
// of our own pages: a message without the key did not come from there.
namespace parlavo::shell::gtk {

inline constexpr std::string_view bridge_handler_name = "parlavo";
// The message member that carries the key.
inline constexpr char const* bridge_key_member = "key";

// The script for a window whose bridge key is `key` (as new_bridge_key makes them).
std::string bridge_script(std::string_view key);

// A fresh key from the system's random source: 32 lower-case hex digits.
std::string new_bridge_key();

// The function body the shell calls in a page to deliver an event; its one argument,
// "message", is the JSON text {"event", "target", "payload"}. Data never becomes code: the
// event travels as an argument, not spliced into the script.
std::string_view bridge_event_call();

}
