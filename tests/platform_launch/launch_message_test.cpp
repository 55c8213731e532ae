/*
 * Tests the message in which a launch passes its URLs to the running instance, in both directions:
 * what is encoded must decode to the same list, and malformed bytes must be refused. The encoder
 * is held to the same limits as the decoder, so a launch fails at the sender instead of sending a
 * message the reader rejects.
 */
#include "platform/linux/detail/launch_message.h"

#include <gtest/gtest.h>

namespace parlavo::platform::linux::detail {
namespace {

// Writes a number as four bytes, highest first, the order the message uses: u32(5) gives 00 00 00
// 05.
std::string u32(std::uint32_t value)
{
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

TEST(LaunchMessage, CarriesUrlsWithAnyBytesUnchanged)
{
    // Strings are carried by length, so an empty one, a zero byte and a newline all survive. The
    // explicit 4 is needed because the constructor would otherwise stop at the zero byte. The last
    // URL is exactly at the limit, which is still allowed.
    std::vector<std::string> const urls{"parlavo://auth/callback?code=1", "", std::string("a\0b\n", 4),
                                        std::string(max_launch_url_bytes, 'x')};
    auto const message = encode_launch_message(urls);
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(decode_launch_message(*message), urls);
    // No URLs at all is a valid message, distinct from a decoding failure.
    EXPECT_EQ(decode_launch_message(*encode_launch_message({})), std::vector<std::string>{});
}

TEST(LaunchMessage, SenderRefusesWhatTheReaderWouldRefuse)
{
    EXPECT_FALSE(encode_launch_message(std::vector<std::string>(max_launch_urls + 1, "parlavo://a")));
    EXPECT_FALSE(encode_launch_message({std::string(max_launch_url_bytes + 1, 'x')}));
    // Each URL within its limit, all of them together beyond the message's.
    EXPECT_FALSE(
        encode_launch_message(std::vector<std::string>(max_launch_urls, std::string(max_launch_url_bytes, 'x'))));
}

struct BadCase {
    std::string_view name;
    std::string bytes;
};

TEST(LaunchMessage, ReaderRefusesAnythingButOneWholeMessage)
{
    std::string const one = *encode_launch_message({"parlavo://a"});
    // Each entry follows the layout of magic, URL count, then a length and bytes for each URL, and
    // breaks it in one place. In "length past the end", for example, 5 bytes are announced and 3
    // follow.
    BadCase const cases[] = {
        {.name = "empty", .bytes = ""},
        {.name = "wrong magic", .bytes = "PLV2" + u32(0)},
        {.name = "count beyond the limit", .bytes = "PLV1" + u32(max_launch_urls + 1)},
        {.name = "count larger than what follows", .bytes = "PLV1" + u32(2) + u32(1) + "a"},
        {.name = "length beyond the limit", .bytes = "PLV1" + u32(1) + u32(max_launch_url_bytes + 1)},
        {.name = "length past the end", .bytes = "PLV1" + u32(1) + u32(5) + "abc"},
        {.name = "huge length", .bytes = "PLV1" + u32(1) + u32(0xffffffff) + "abc"},
        {.name = "trailing bytes", .bytes = one + "x"},
        {.name = "larger than the message limit",
         .bytes = "PLV1" + u32(0) + std::string(max_launch_message_bytes, 'x')},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(decode_launch_message(c.bytes));
    }
    for (std::size_t cut = 0; cut < one.size(); ++cut) {
        SCOPED_TRACE(cut);
        EXPECT_FALSE(decode_launch_message(std::string_view(one).substr(0, cut)));
    }
}

}
}
