/*
 * Turns one JSON text into a SonioxResponse, checking each known member's type on the way. The
 * text is first parsed into a value tree; read_soniox_response then walks the top-level members
 * and hands the token array to read_tokens, which calls read_token for each element. Small readers
 * convert single values, and read_required and read_optional wrap them to settle what null and
 * absence mean. The first error travels up unchanged through every level, so a caller gets a
 * complete response or none.
 */
#include "transcription/soniox_response.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "json/describe.h"
#include "json/text.h"

namespace parlavo::transcription {
namespace {

using Json = nlohmann::json;
using json::JsonResult;

tl::unexpected<json::JsonError> wrong_type(Json const& value, std::string_view expected)
{
    return tl::unexpected(json::invalid_type(json::describe(value), expected));
}

// A fraction is not an integer, even a whole one such as 2.0.
template <typename Integer> JsonResult<Integer> read_integer(Json const& value, std::string_view expected)
{
    // Unsigned comes first because is_number_integer is also true for unsigned values; a value
    // above the int64 range must not reach the signed branch.
    if (value.is_number_unsigned()) {
        auto const number = value.get<std::uint64_t>();
        // Compared in 64 bits before the cast narrows it: as an i32, 2147483647 passes and
        // 2147483648 is an invalid value.
        if (number > static_cast<std::uint64_t>(std::numeric_limits<Integer>::max()))
            return tl::unexpected(json::invalid_value(json::describe(value), expected));
        return static_cast<Integer>(number);
    }
    if (value.is_number_integer()) {
        auto const number = value.get<std::int64_t>();
        // Both bounds matter here, since a negative number can fall below an i32's minimum; for an
        // i64 the test is never true.
        if (number < std::numeric_limits<Integer>::min() || number > std::numeric_limits<Integer>::max())
            return tl::unexpected(json::invalid_value(json::describe(value), expected));
        return static_cast<Integer>(number);
    }
    return wrong_type(value, expected);
}

JsonResult<std::string> read_string(Json const& value)
{
    if (!value.is_string())
        return wrong_type(value, "a string");
    return value.get<std::string>();
}

JsonResult<bool> read_bool(Json const& value)
{
    if (!value.is_boolean())
        return wrong_type(value, "a boolean");
    return value.get<bool>();
}

// Takes whole numbers too, so a confidence of 1 reads as 1.0.
JsonResult<double> read_number(Json const& value)
{
    if (!value.is_number())
        return wrong_type(value, "f64");
    return value.get<double>();
}

// A negative integer keeps its sign, so -1 becomes "-1"; a fraction or a boolean is a type error.
JsonResult<std::string> read_speaker(Json const& value)
{
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_number_unsigned())
        return std::to_string(value.get<std::uint64_t>());
    if (value.is_number_integer())
        return std::to_string(value.get<std::int64_t>());
    return wrong_type(value, "a string or an integer");
}

// Reads a member that must be present. Null gets no special case: it goes to the reader, and the
// string and boolean readers used here refuse it. `seen` is set only after a successful read,
// which lets the caller tell an absent member from one that holds the default value.
template <typename T, typename Reader>
JsonResult<void> read_required(Json const& value, T& out, bool& seen, Reader reader)
{
    auto read = reader(value);
    if (!read.has_value())
        return tl::unexpected(std::move(read).error());
    out = std::move(*read);
    seen = true;
    return {};
}

// Reads an optional member: null leaves it absent.
template <typename T, typename Reader>
JsonResult<void> read_optional(Json const& value, std::optional<T>& out, Reader reader)
{
    // Success without touching `out`, so the field keeps the empty state it was created with.
    if (value.is_null())
        return {};
    auto read = reader(value);
    if (!read.has_value())
        return tl::unexpected(std::move(read).error());
    out = std::move(*read);
    return {};
}

JsonResult<SonioxToken> read_token(Json const& value)
{
    if (!value.is_object())
        return wrong_type(value, "struct SonioxToken");
    SonioxToken token;
    bool has_text = false;
    bool has_is_final = false;
    auto i64 = [](Json const& v) { return read_integer<std::int64_t>(v, "i64"); };
    for (auto const& [key, member] : value.items()) {
        // Starts out as success, so a key that matches no branch is skipped without an error.
        JsonResult<void> read;
        if (key == "text") {
            read = read_required(member, token.text, has_text, read_string);
        } else if (key == "is_final") {
            read = read_required(member, token.is_final, has_is_final, read_bool);
        } else if (key == "start_ms") {
            read = read_optional(member, token.start_ms, i64);
        } else if (key == "end_ms") {
            read = read_optional(member, token.end_ms, i64);
        } else if (key == "confidence") {
            read = read_optional(member, token.confidence, read_number);
        } else if (key == "speaker") {
            read = read_optional(member, token.speaker, read_speaker);
        } else if (key == "language") {
            read = read_optional(member, token.language, read_string);
        }
        if (!read.has_value())
            return tl::unexpected(read.error());
    }
    // Absence can only be known once all members have been walked. An empty text still counts as
    // present, because the flag is tested and not the string.
    if (!has_text)
        return tl::unexpected(json::missing_field("text"));
    if (!has_is_final)
        return tl::unexpected(json::missing_field("is_final"));
    return token;
}

JsonResult<std::vector<SonioxToken>> read_tokens(Json const& value)
{
    if (!value.is_array())
        return wrong_type(value, "a sequence");
    std::vector<SonioxToken> tokens;
    tokens.reserve(value.size());
    // One bad token fails the whole array; the tokens read before it are dropped.
    for (auto const& element : value) {
        auto token = read_token(element);
        if (!token.has_value())
            return tl::unexpected(token.error());
        tokens.push_back(std::move(*token));
    }
    return tokens;
}

}

// Compares the whole text, so a word that merely contains a marker is not a control token.
// Finality does not matter here, unlike in ends_finalization.
bool SonioxToken::is_control() const { return text == "<end>" || text == "<fin>"; }

bool SonioxToken::ends_finalization() const { return is_final && text == "<fin>"; }

JsonResult<SonioxResponse> read_soniox_response(std::string_view text)
{
    // The value tree keeps only the last of two equal keys, so repeats are caught while parsing.
    auto parsed = json::parse_strict(text);
    if (!parsed.has_value())
        return tl::unexpected(parsed.error());
    auto const& value = *parsed;
    // Valid JSON of another kind, such as a bare array or null, is refused here.
    if (!value.is_object())
        return wrong_type(value, "struct SonioxResponse");

    SonioxResponse response;
    auto i64 = [](Json const& v) { return read_integer<std::int64_t>(v, "i64"); };
    auto i32 = [](Json const& v) { return read_integer<std::int32_t>(v, "i32"); };
    for (auto const& [key, member] : value.items()) {
        JsonResult<void> read;
        if (key == "tokens") {
            // Read into a temporary because the response holds a plain vector: null leaves the
            // temporary empty and the vector as it was, with no tokens.
            std::optional<std::vector<SonioxToken>> tokens;
            read = read_optional(member, tokens, read_tokens);
            if (tokens)
                response.tokens = std::move(*tokens);
        } else if (key == "final_audio_proc_ms") {
            read = read_optional(member, response.final_audio_proc_ms, i64);
        } else if (key == "total_audio_proc_ms") {
            read = read_optional(member, response.total_audio_proc_ms, i64);
        } else if (key == "finished") {
            std::optional<bool> finished;
            read = read_optional(member, finished, read_bool);
            // Null reads as false. A value of the wrong type also gives false here, but the check
            // below then rejects the message.
            response.finished = finished.value_or(false);
        } else if (key == "error_code") {
            read = read_optional(member, response.error_code, i32);
        } else if (key == "error_message") {
            read = read_optional(member, response.error_message, read_string);
        }
        if (!read.has_value())
            return tl::unexpected(read.error());
    }
    return response;
}

}
