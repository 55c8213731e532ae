#pragma once

#include <string>

#include <jsc/jsc.h>
#include <tl/expected.hpp>

#include "shell/command_call.h"

// Reads one message of the bridge script: {command, json} with the arguments as JSON text, or
// {command, bytes} with raw bytes as base64 text. The error is the text the page's call fails with.
namespace parlavo::shell::gtk {

struct BridgeMessage {
    std::string command;
    CommandPayload payload;
};

tl::expected<BridgeMessage, std::string> decode_bridge_message(JSCValue* message);

}
