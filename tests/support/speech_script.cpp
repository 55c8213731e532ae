/*
 * Answers questions about a recorded connection and builds the actions and scripts a fake service
 * plays back. Each query walks `frames` afresh and caches nothing, so an answer covers only what
 * was recorded by the time of the call. Token, finished and error messages are serialised to JSON
 * and go through `SpeechAction::text`, so whatever plays a script sees them as plain text actions.
 */
#include "support/speech_script.h"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

namespace parlavo::testing {

std::vector<std::string> SpeechConnectionLog::payloads(SpeechFrame::Kind kind) const
{
    std::vector<std::string> out;
    for (auto const& frame : frames)
        if (frame.kind == kind)
            out.push_back(frame.payload);
    return out;
}

std::optional<std::string> SpeechConnectionLog::config() const
{
    // Pings or audio that came earlier don't count, since only text frames are looked at. An empty
    // first text message is returned as an empty string, not as nullopt.
    auto const all = texts();
    if (all.empty())
        return std::nullopt;
    return all.front();
}

std::optional<std::string> SpeechConnectionLog::header(std::string_view name) const
{
    auto const same_name = [&](auto const& field) {
        // The lengths must match too, so a prefix of a header name finds nothing. The casts matter
        // because std::tolower is undefined for negative char values.
        return std::ranges::equal(field.first, name, [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        });
    };
    // When a header was sent more than once, the first one wins.
    auto const found = std::ranges::find_if(headers, same_name);
    if (found == headers.end())
        return std::nullopt;
    return found->second;
}

bool is_finalize_text(std::string const& text)
{
    // With exceptions off, malformed or empty text parses to a discarded value, which is not an
    // object, so it simply counts as no finalize message. `contains` has to come before the
    // subscript, because reading a missing key of a const object is undefined.
    auto const value = nlohmann::json::parse(text, nullptr, false);
    return value.is_object() && value.contains("type") && value["type"] == "finalize";
}

bool SpeechConnectionLog::finalize_received() const
{
    auto const all = texts();
    return std::any_of(all.begin(), all.end(), is_finalize_text);
}

bool SpeechConnectionLog::end_frame_received() const
{
    auto const all = texts();
    return std::any_of(all.begin(), all.end(), [](std::string const& text) { return text.empty(); });
}

std::optional<SpeechFrame> SpeechConnectionLog::close() const
{
    for (auto const& frame : frames)
        if (frame.kind == SpeechFrame::Kind::Close)
            return frame;
    return std::nullopt;
}

SpeechAction SpeechAction::text(std::string text) { return {.kind = Kind::Text, .payload = std::move(text)}; }

SpeechAction SpeechAction::binary(std::string bytes) { return {.kind = Kind::Binary, .payload = std::move(bytes)}; }

SpeechAction SpeechAction::ping(std::string payload) { return {.kind = Kind::Ping, .payload = std::move(payload)}; }

SpeechAction SpeechAction::pong(std::string payload) { return {.kind = Kind::Pong, .payload = std::move(payload)}; }

SpeechAction SpeechAction::close(std::uint16_t code, std::string reason)
{
    return {.kind = Kind::Close, .payload = std::move(reason), .close_code = code};
}

SpeechAction SpeechAction::close_without_code() { return {.kind = Kind::Close}; }

SpeechAction SpeechAction::drop() { return {.kind = Kind::Drop}; }

SpeechAction SpeechAction::reset() { return {.kind = Kind::Reset}; }

SpeechAction SpeechAction::wait(std::chrono::milliseconds delay) { return {.kind = Kind::Wait, .delay = delay}; }

SpeechAction SpeechAction::tokens(std::vector<SpeechToken> tokens)
{
    // Created as an array rather than a default null value, so that an empty `tokens` is sent as
    // {"tokens":[]}.
    auto list = nlohmann::json::array();
    for (auto const& token : tokens) {
        nlohmann::json entry = {{"text", token.text}, {"is_final", token.is_final}};
        // An unset speaker or confidence leaves its key out altogether; it is not sent as null.
        if (token.speaker)
            entry["speaker"] = *token.speaker;
        if (token.confidence)
            entry["confidence"] = *token.confidence;
        list.push_back(std::move(entry));
    }
    return text(nlohmann::json{{"tokens", std::move(list)}}.dump());
}

SpeechAction SpeechAction::finished() { return text(R"({"finished":true})"); }

SpeechAction SpeechAction::error(int code, std::optional<std::string> message)
{
    nlohmann::json report = {{"error_code", code}};
    if (message)
        report["error_message"] = *message;
    return text(report.dump());
}

// The words go out twice: for "hello", the first audio brings a token with is_final false, and the
// finalize message brings the same token with is_final true, followed in the same message by a
// final "<fin>" token.
SpeechScript SpeechScript::answering(std::string const& words)
{
    return {.on_audio = {SpeechAction::tokens({SpeechToken{.text = words, .is_final = false}})},
            .on_finalize = {SpeechAction::tokens(
                {SpeechToken{.text = words, .is_final = true}, SpeechToken{.text = "<fin>", .is_final = true}})},
            .on_end_frame = {SpeechAction::finished()}};
}

SpeechScript SpeechScript::refuse(unsigned status) { return {.upgrade = Upgrade::Refuse, .refuse_status = status}; }

SpeechScript SpeechScript::never_answer() { return {.upgrade = Upgrade::NeverAnswer}; }

}
