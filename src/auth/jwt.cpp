/*
 * Takes claims out of a token's middle segment and compares its expiry with the clock. Each claim
 * reader decodes the payload anew, from base64url through base64 to JSON, and keeps nothing
 * between calls. Malformed input travels up as an empty optional rather than an exception, and
 * only the expiry test turns it into an answer.
 */
#include "auth/jwt.h"

#include <chrono>
#include <limits>

#include <nlohmann/json.hpp>

namespace parlavo::auth {

namespace {

// The 6-bit value of a character in the standard alphabet: "A" is 0, "a" 26, "0" 52. "=" has none,
// so the decoder must deal with it before calling this.
std::optional<std::uint32_t> sextet(char c)
{
    if (c >= 'A' && c <= 'Z')
        return static_cast<std::uint32_t>(c - 'A');
    if (c >= 'a' && c <= 'z')
        return static_cast<std::uint32_t>(c - 'a' + 26);
    if (c >= '0' && c <= '9')
        return static_cast<std::uint32_t>(c - '0' + 52);
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return std::nullopt;
}

std::optional<std::string> string_claim(std::string_view token, char const* name)
{
    auto payload = decode_jwt_payload(token);
    if (!payload || !payload->is_object())
        return std::nullopt;
    auto member = payload->find(name);
    if (member == payload->end() || !member->is_string())
        return std::nullopt;
    return member->get<std::string>();
}

// "exp" counts only as an integer that a signed 64-bit value holds; a fraction, an
// exponent or a larger number reads as float in the parser and is no expiry.
std::optional<std::int64_t> expiry_claim(std::string_view token)
{
    auto payload = decode_jwt_payload(token);
    if (!payload || !payload->is_object())
        return std::nullopt;
    auto member = payload->find("exp");
    if (member == payload->end())
        return std::nullopt;
    // The parser stores non-negative integers as unsigned, and is_number_integer is true for those
    // too. This branch therefore comes first, to range-check them before the cast; the later one
    // is left with the negative values.
    if (member->is_number_unsigned()) {
        auto value = member->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    if (member->is_number_integer())
        return member->get<std::int64_t>();
    return std::nullopt;
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum))
        return sum;
    // A sum overflows only when both operands have the same sign, so the sign of b alone tells
    // which limit was passed.
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

}

std::optional<std::string> base64_decode(std::string_view input)
{
    std::string out;
    out.reserve(input.size() * 3 / 4);
    std::uint32_t bits = 0;
    unsigned pending = 0;
    for (char c : input) {
        if (c == '=')
            break;
        auto value = sextet(c);
        if (!value)
            return std::nullopt;
        // `pending` counts the bits held over from earlier characters. For "TWFu", T (19) leaves 6
        // bits; W (22) makes 19 * 64 + 22 = 1238, whose upper 8 bits are 77, "M", with 4 bits
        // left; F completes "a" with 2 left, and u completes "n" with none.
        bits = (bits << 6) | *value;
        if (pending == 0) {
            pending = 6;
            continue;
        }
        pending -= 2;
        out.push_back(static_cast<char>((bits >> pending) & 0xFF));
        // Clears the bits already written, so that the accumulator never holds more than 12 bits
        // after the next shift.
        bits &= (1u << pending) - 1;
    }
    return out;
}

std::optional<nlohmann::json> decode_jwt_payload(std::string_view token)
{
    auto first_dot = token.find('.');
    if (first_dot == std::string_view::npos)
        return std::nullopt;
    auto second_dot = token.find('.', first_dot + 1);
    // Exactly two dots are required, so "a.b" and "a.b.c.d" are both refused.
    if (second_dot == std::string_view::npos || token.find('.', second_dot + 1) != std::string_view::npos)
        return std::nullopt;

    std::string payload(token.substr(first_dot + 1, second_dot - first_dot - 1));
    if (payload.size() % 4 == 2)
        payload += "==";
    else if (payload.size() % 4 == 3)
        payload += "=";
    for (char& c : payload) {
        if (c == '-')
            c = '+';
        else if (c == '_')
            c = '/';
    }

    auto bytes = base64_decode(payload);
    if (!bytes)
        return std::nullopt;
    // With exceptions switched off, the parser reports bad JSON as a discarded value, which must
    // be tested before use.
    auto value = nlohmann::json::parse(*bytes, nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

std::optional<std::string> jwt_email_claim(std::string_view token) { return string_claim(token, "email"); }

std::optional<std::string> jwt_subject_claim(std::string_view token) { return string_claim(token, "sub"); }

bool jwt_expires_within(std::string_view token, std::int64_t margin_seconds)
{
    return jwt_expires_within(token, margin_seconds, unix_time_now());
}

bool jwt_expires_within(std::string_view token, std::int64_t margin_seconds, std::int64_t now_seconds)
{
    auto expiry = expiry_claim(token);
    if (!expiry)
        return true;
    // The limit itself counts as expired: with now 1000 and margin 60, an expiry of 1060 gives
    // true and 1061 false. Saturation keeps a huge margin from wrapping round to a past time.
    return *expiry <= saturating_add(now_seconds, margin_seconds);
}

std::int64_t unix_time_now()
{
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    return seconds < 0 ? 0 : static_cast<std::int64_t>(seconds);
}

}
