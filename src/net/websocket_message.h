#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

// The messages of a WebSocket connection, as sent on a WsSender and received from a
// WsReceiver. Control frames (Ping, Pong, Close) are messages too, so that the code above
// can see keep-alive answers and the peer's reason for closing.
namespace parlavo::net {

struct WsText {
    WsText() = default;
    explicit WsText(std::string text_)
        : text(std::move(text_))
    {
    }
    std::string text;
    bool operator==(WsText const&) const = default;
};

struct WsBinary {
    WsBinary() = default;
    explicit WsBinary(std::vector<std::uint8_t> bytes_)
        : bytes(std::move(bytes_))
    {
    }
    std::vector<std::uint8_t> bytes;
    bool operator==(WsBinary const&) const = default;
};

// Control payloads are at most 125 bytes; longer ones are cut when sent.
struct WsPing {
    WsPing() = default;
    explicit WsPing(std::string payload_)
        : payload(std::move(payload_))
    {
    }
    std::string payload;
    bool operator==(WsPing const&) const = default;
};

struct WsPong {
    WsPong() = default;
    explicit WsPong(std::string payload_)
        : payload(std::move(payload_))
    {
    }
    std::string payload;
    bool operator==(WsPong const&) const = default;
};

struct WsCloseFrame {
    WsCloseFrame(std::uint16_t code_, std::string reason_)
        : code(code_)
        , reason(std::move(reason_))
    {
    }
    std::uint16_t code;
    std::string reason;
    bool operator==(WsCloseFrame const&) const = default;
};

// A Close without a frame carried no status code at all.
struct WsClose {
    WsClose() = default;
    explicit WsClose(std::optional<WsCloseFrame> frame_)
        : frame(std::move(frame_))
    {
    }
    std::optional<WsCloseFrame> frame;
    bool operator==(WsClose const&) const = default;
};

using WsMessage = std::variant<WsText, WsBinary, WsPing, WsPong, WsClose>;

// "1000 \"bye\"", or "None" for a Close that carried no frame.
std::string close_text(WsClose const& close);

}

template <> struct fmt::formatter<parlavo::net::WsClose> : fmt::formatter<std::string_view> {
    auto format(parlavo::net::WsClose const& close, format_context& ctx) const
    {
        return fmt::formatter<std::string_view>::format(parlavo::net::close_text(close), ctx);
    }
};
