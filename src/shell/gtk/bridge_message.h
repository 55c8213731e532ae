#pragma once

#include <string>
#include <string_view>

#include <jsc/jsc.h>
#include <tl/expected.hpp>

#include "shell/command_call.h"

// Reads one message of the bridge script: {command, json} with the arguments as JSON text, or
// {command, bytes} with raw bytes as base64 text. The error is the text the page's call fails with;
// arguments nested deeper than json::max_nesting_depth count as malformed.
namespace parlavo::shell::gtk {

struct BridgeMessage {
    std::string command;
    CommandPayload payload;
};

tl::expected<BridgeMessage, std::string> decode_bridge_message(JSCValue* message);

// Whether `message` carries the bridge key `key` (bridge_script.h); compared in constant time.
bool carries_bridge_key(JSCValue* message, std::string_view key);

}
