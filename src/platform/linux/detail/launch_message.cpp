#include "platform/linux/detail/launch_message.h"

#include <cstdint>

namespace parlavo::platform::linux::detail {

namespace {

constexpr std::string_view magic = "PLV1";

void append_u32(std::string& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xff);
}

std::optional<std::uint32_t> take_u32(std::string_view& bytes)
{
    if (bytes.size() < 4)
        return std::nullopt;
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    bytes.remove_prefix(4);
    return value;
}

}

std::optional<std::string> encode_launch_message(std::vector<std::string> const& urls)
{
    if (urls.size() > max_launch_urls)
        return std::nullopt;
    std::string out(magic);
    append_u32(out, static_cast<std::uint32_t>(urls.size()));
    for (auto const& url : urls) {
        if (url.size() > max_launch_url_bytes)
            return std::nullopt;
        append_u32(out, static_cast<std::uint32_t>(url.size()));
        out += url;
    }
    if (out.size() > max_launch_message_bytes)
        return std::nullopt;
    return out;
}

std::optional<std::vector<std::string>> decode_launch_message(std::string_view bytes)
{
    if (bytes.size() > max_launch_message_bytes || !bytes.starts_with(magic))
        return std::nullopt;
    bytes.remove_prefix(magic.size());
    auto const count = take_u32(bytes);
    if (!count || *count > max_launch_urls)
        return std::nullopt;
    std::vector<std::string> urls;
    for (std::uint32_t i = 0; i < *count; ++i) {
        auto const length = take_u32(bytes);
        if (!length || *length > max_launch_url_bytes || *length > bytes.size())
            return std::nullopt;
        urls.emplace_back(bytes.substr(0, *length));
        bytes.remove_prefix(*length);
    }
    if (!bytes.empty())
        return std::nullopt;
    return urls;
}

}
