/*
 * Pins down how Base64 text is decoded, which claims can be read from a token, and when a token
 * counts as expiring. Each rule is a table of named cases run in one loop, with the case name
 * traced so that a failure says which row broke. Tokens come from make_test_jwt, or from
 * with_payload where the payload text itself has to be malformed or oddly encoded. The expiry
 * table passes in a fixed time; one further test goes through the real clock.
 */
#include "auth/jwt.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/test_jwt.h"

namespace parlavo::auth {
namespace {

using testing::base64url_encode;
using testing::JwtSigning;
using testing::make_test_jwt;

// A token around a payload segment written by hand.
std::string with_payload(std::string_view payload) { return "eyJhbGciOiJub25lIn0." + std::string(payload) + ".sig"; }

// Swaps the two characters in which the URL and the standard Base64 alphabets differ. The length
// stays the same and no padding is added, so the result differs from its input in the alphabet
// alone.
std::string standard_alphabet(std::string text)
{
    for (char& c : text) {
        if (c == '-')
            c = '+';
        else if (c == '_')
            c = '/';
    }
    return text;
}

TEST(Base64Decode, StandardAlphabet)
{
    struct Case {
        std::string_view name;
        std::string_view input;
        std::optional<std::string> bytes;
    };
    // An empty string means the input was accepted but held no whole byte; nullopt means it was
    // rejected. "Z" carries 6 bits, too few for a byte, so it gives "". "Zh" carries 12 bits,
    // 011001 100001: the first 8 make "f" and the 4 left over are dropped, even though they are
    // not zero. Text after an equals sign is not looked at, so "!!" passes there, while a
    // character outside the alphabet before it rejects the whole input.
    Case const cases[] = {
        {.name = "empty", .input = "", .bytes = ""},
        {.name = "whole groups", .input = "Zm9vYmFy", .bytes = "foobar"},
        {.name = "missing padding", .input = "Zm9vYg", .bytes = "foob"},
        {.name = "padding ends decoding", .input = "Zg==!!", .bytes = "f"},
        {.name = "text after padding ignored", .input = "Zm9v=Zm9v", .bytes = "foo"},
        {.name = "single character gives nothing", .input = "Z", .bytes = ""},
        {.name = "low bits not checked", .input = "Zh", .bytes = "f"},
        {.name = "plus and slash", .input = "+/8=", .bytes = std::string("\xfb\xff", 2)},
        {.name = "url alphabet rejected", .input = "a-b_", .bytes = std::nullopt},
        {.name = "space rejected", .input = "Zm9v Yg", .bytes = std::nullopt},
        {.name = "line break rejected", .input = "Zm9v\nYg", .bytes = std::nullopt},
        {.name = "dot rejected", .input = "Zm9v.", .bytes = std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Both sides are compared as optionals, so a decoder that returned "" for rejected input
        // would fail here.
        EXPECT_EQ(base64_decode(c.input), c.bytes);
    }
}

// One token with the expected result of both claim readers. For either claim nullopt means no
// usable value, while "" is a claim that is present and empty.
struct ClaimCase {
    std::string_view name;
    std::string token;
    std::optional<std::string> email;
    std::optional<std::string> subject;
};

TEST(JwtClaims, EmailAndSubject)
{
    // Claim values whose encodings hold the characters the URL alphabet swaps.
    auto const url_payload = base64url_encode(R"({"sub":"~~~","email":"???"})");
    // Guards the test data: without both characters in the payload, the "url alphabet" and
    // "standard alphabet" cases would not exercise both swaps.
    ASSERT_NE(url_payload.find('-'), std::string::npos);
    ASSERT_NE(url_payload.find('_'), std::string::npos);
    // 12 bytes make 16 characters; one more character is 1 beyond a multiple of 4.
    auto const twelve_bytes = base64url_encode(R"({"sub":"ab"})");
    ASSERT_EQ(twelve_bytes.size(), 16u);
    // This JSON is 13 bytes long, so its last Base64 group is incomplete and an equals sign can
    // follow where padding would stand. The case then adds characters from outside the alphabet to
    // show that decoding has already stopped.
    auto const before_equals = base64url_encode(R"({"sub":"abc"})");

    // Claims of the wrong type, such as the numbers 5 and 7, count as absent and are not converted
    // to text. The segment count must be exactly three: adding ".x" to a good token loses its
    // claims. The payload must be one JSON object; whitespace may follow it, other text may not.
    ClaimCase const cases[] = {
        {.name = "both claims",
         .token = make_test_jwt({{"sub", "user-1"}, {"email", "ana@example.com"}}),
         .email = "ana@example.com",
         .subject = "user-1"},
        {.name = "unsigned token",
         .token = make_test_jwt({{"sub", "u"}}, JwtSigning::None),
         .email = std::nullopt,
         .subject = "u"},
        {.name = "empty email kept", .token = make_test_jwt({{"email", ""}}), .email = "", .subject = std::nullopt},
        {.name = "email number",
         .token = make_test_jwt({{"email", 5}, {"sub", 7}}),
         .email = std::nullopt,
         .subject = std::nullopt},
        {.name = "email null",
         .token = make_test_jwt({{"email", nullptr}}),
         .email = std::nullopt,
         .subject = std::nullopt},
        {.name = "two segments", .token = "a.eyJzdWIiOiJ1In0", .email = std::nullopt, .subject = std::nullopt},
        {.name = "four segments",
         .token = make_test_jwt({{"sub", "u"}}) + ".x",
         .email = std::nullopt,
         .subject = std::nullopt},
        {.name = "empty payload", .token = "a..b", .email = std::nullopt, .subject = std::nullopt},
        {.name = "url alphabet", .token = with_payload(url_payload), .email = "???", .subject = "~~~"},
        {.name = "standard alphabet",
         .token = with_payload(standard_alphabet(url_payload)),
         .email = "???",
         .subject = "~~~"},
        {.name = "one character beyond a group",
         .token = with_payload(twelve_bytes + "Q"),
         .email = std::nullopt,
         .subject = "ab"},
        {.name = "equals sign ends the payload",
         .token = with_payload(before_equals + "=%% !"),
         .email = std::nullopt,
         .subject = "abc"},
        {.name = "space",
         .token = with_payload(base64url_encode(R"({"sub":"u"})") + " "),
         .email = std::nullopt,
         .subject = std::nullopt},
        {.name = "percent", .token = with_payload("%7B%7D"), .email = std::nullopt, .subject = std::nullopt},
        {.name = "not json",
         .token = with_payload(base64url_encode("sub=u")),
         .email = std::nullopt,
         .subject = std::nullopt},
        {.name = "trailing text after json",
         .token = with_payload(base64url_encode(R"({"sub":"u"}x)")),
         .email = std::nullopt,
         .subject = std::nullopt},
        {.name = "trailing whitespace after json",
         .token = with_payload(base64url_encode("{\"sub\":\"u\"} \n")),
         .email = std::nullopt,
         .subject = "u"},
        {.name = "array payload",
         .token = with_payload(base64url_encode(R"([{"sub":"u"}])")),
         .email = std::nullopt,
         .subject = std::nullopt},
        {.name = "number payload",
         .token = with_payload(base64url_encode("42")),
         .email = std::nullopt,
         .subject = std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(jwt_email_claim(c.token), c.email);
        EXPECT_EQ(jwt_subject_claim(c.token), c.subject);
    }
}

// A token expires within the margin when exp <= now + margin, equality included: with a margin of
// 300, now + 300 expires and now + 301 does not. An exp that is missing or is not a 64-bit integer
// counts as expiring.
TEST(JwtExpiresWithin, ExpiryAgainstNowPlusMargin)
{
    constexpr std::int64_t now = 1'700'000'000;
    constexpr auto int64_max = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::string_view name;
        std::string token;
        std::int64_t margin;
        bool expires;
    };
    // Taking a json value lets the rows pass integers, a double or a string through the same
    // helper.
    auto exp = [](nlohmann::json value) { return make_test_jwt({{"exp", std::move(value)}}); };
    // The fraction, exponent and string rows lie well after now, so only their type can make them
    // expire. 9223372036854775808 is one more than the largest signed 64-bit value. In the
    // overflow row now + margin does not fit in 64 bits; the answer must still be true, as the
    // real sum is above exp.
    Case const cases[] = {
        {.name = "exactly at the margin", .token = exp(now + 300), .margin = 300, .expires = true},
        {.name = "one second beyond", .token = exp(now + 301), .margin = 300, .expires = false},
        {.name = "long margin", .token = exp(now + 600), .margin = 600, .expires = true},
        {.name = "beyond the long margin", .token = exp(now + 601), .margin = 600, .expires = false},
        {.name = "already expired", .token = exp(now - 1), .margin = 0, .expires = true},
        {.name = "negative exp", .token = exp(-5), .margin = 0, .expires = true},
        {.name = "negative margin tightens", .token = exp(now - 5), .margin = -10, .expires = false},
        {.name = "negative margin reached", .token = exp(now - 10), .margin = -10, .expires = true},
        {.name = "fraction", .token = exp(static_cast<double>(now) + 10'000.5), .margin = 0, .expires = true},
        {.name = "exponent",
         .token = with_payload(base64url_encode(R"({"exp":1.7e10})")),
         .margin = 0,
         .expires = true},
        {.name = "string", .token = exp(std::to_string(now + 10'000)), .margin = 0, .expires = true},
        {.name = "missing", .token = make_test_jwt({{"sub", "u"}}), .margin = 0, .expires = true},
        {.name = "beyond 64 bits",
         .token = with_payload(base64url_encode(R"({"exp":9223372036854775808})")),
         .margin = 0,
         .expires = true},
        {.name = "largest 64-bit value", .token = exp(int64_max), .margin = 0, .expires = false},
        {.name = "margin overflowing now", .token = exp(int64_max), .margin = int64_max, .expires = true},
        {.name = "undecodable token", .token = "not-a-token", .margin = -1'000'000, .expires = true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(jwt_expires_within(c.token, c.margin, now), c.expires);
    }
}

TEST(JwtExpiresWithin, ReadsTheWallClock)
{
    auto const now = unix_time_now();
    EXPECT_FALSE(jwt_expires_within(make_test_jwt({{"exp", now + 3600}}), 300));
    // The clock may move on between the two readings, which only raises the limit above exp, so
    // equality at the start is enough for a stable result.
    EXPECT_TRUE(jwt_expires_within(make_test_jwt({{"exp", now + 3600}}), 3600));
}

}
}
