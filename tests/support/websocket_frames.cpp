/*
 * Cuts WebSocket frames out of received bytes and builds the frames and handshake value a server
 * sends. take_frame consumes its buffer, so a caller can append what arrives and call it until it
 * returns nothing. The other functions only build strings, and close_payload's result is a payload
 * for encode_frame.
 */
#include "support/websocket_frames.h"

#include <array>

#include <openssl/evp.h>

namespace parlavo::testing {

// The buffer stays untouched until a whole frame is there, so an early return loses nothing.
std::optional<WsFrame> take_frame(std::string& buffer)
{
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(buffer[i]); };
    if (buffer.size() < 2)
        return std::nullopt;
    bool const masked = (byte(1) & 0x80) != 0;
    std::uint64_t length = byte(1) & 0x7f;
    std::size_t header = 2;
    if (length == 126 || length == 127) {
        std::size_t const extra = length == 126 ? 2 : 8;
        if (buffer.size() < header + extra)
            return std::nullopt;
        // The marker 126 or 127 is replaced by the big-endian number after it: bytes 1 and 44 give
        // 1 * 256 + 44 = 300.
        length = 0;
        for (std::size_t i = 0; i < extra; ++i)
            length = (length << 8) | byte(header + i);
        header += extra;
    }
    std::size_t const mask_at = header;
    if (masked)
        header += 4;
    if (buffer.size() < header + length)
        return std::nullopt;

    WsFrame frame;
    frame.fin = (byte(0) & 0x80) != 0;
    frame.opcode = static_cast<WsOpcode>(byte(0) & 0x0f);
    frame.payload = buffer.substr(header, length);
    if (masked) {
        // The four mask bytes repeat over the payload, so byte 5 uses mask byte 1.
        for (std::size_t i = 0; i < frame.payload.size(); ++i)
            frame.payload[i] = static_cast<char>(frame.payload[i] ^ buffer[mask_at + i % 4]);
    }
    buffer.erase(0, header + length);
    return frame;
}

std::string encode_frame(WsOpcode opcode, std::string_view payload)
{
    std::string frame;
    frame += static_cast<char>(0x80 | static_cast<std::uint8_t>(opcode));
    // The shortest form that fits is used: 125 bytes take one length byte, while 300 are sent as
    // 126, 1, 44.
    if (payload.size() < 126) {
        frame += static_cast<char>(payload.size());
    } else if (payload.size() <= 0xffff) {
        frame += static_cast<char>(126);
        frame += static_cast<char>(payload.size() >> 8);
        frame += static_cast<char>(payload.size() & 0xff);
    } else {
        frame += static_cast<char>(127);
        for (int shift = 56; shift >= 0; shift -= 8)
            frame += static_cast<char>((static_cast<std::uint64_t>(payload.size()) >> shift) & 0xff);
    }
    frame += payload;
    return frame;
}

std::string close_payload(std::uint16_t code, std::string_view reason)
{
    std::string payload;
    payload += static_cast<char>(code >> 8);
    payload += static_cast<char>(code & 0xff);
    payload += reason;
    return payload;
}

std::string websocket_accept_key(std::string_view client_key)
{
    std::string const input = std::string(client_key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int digest_size = 0;
    EVP_Digest(input.data(), input.size(), digest.data(), &digest_size, EVP_sha1(), nullptr);
    std::array<unsigned char, 64> encoded{};
    // The 20 bytes of a SHA-1 digest become 28 Base64 characters, which fit in encoded with the
    // terminating null.
    int const size = EVP_EncodeBlock(encoded.data(), digest.data(), static_cast<int>(digest_size));
    return std::string(reinterpret_cast<char const*>(encoded.data()), static_cast<std::size_t>(size));
}

}
