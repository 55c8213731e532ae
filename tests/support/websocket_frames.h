#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The server side of WebSocket framing, written by hand so that a fake server can do what
// a library would not let it: leave a Ping unanswered, send a Close without a code, drop
// the connection mid-stream. Pure functions; any thread.
namespace parlavo::testing {

enum class WsOpcode : std::uint8_t { Continuation = 0, Text = 1, Binary = 2, Close = 8, Ping = 9, Pong = 10 };

struct WsFrame {
    bool fin = true;
    WsOpcode opcode = WsOpcode::Text;
    std::string payload;  // unmasked
};

// Takes one whole frame off the front of `buffer` (client frames are masked). Nothing when
// the buffer does not hold a whole frame yet.
std::optional<WsFrame> take_frame(std::string& buffer);

// One unmasked, unfragmented frame as a server sends it.
std::string encode_frame(WsOpcode opcode, std::string_view payload);

// The payload of a Close frame: the code in network order, then the reason.
std::string close_payload(std::uint16_t code, std::string_view reason);

// The Sec-WebSocket-Accept value for a client's Sec-WebSocket-Key.
std::string websocket_accept_key(std::string_view client_key);

}
