#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json_fwd.hpp>

#include "json/error.h"

// The program's one error type. Message variants show their text behind a fixed prefix
// ("Config error: ..."); the wrapper variants (Io, Json, Other) show the wrapped error's
// own text. The display text is what a failed command hands the web interface.
namespace parlavo::core {

// An I/O error: from the operating system (with its errno) or made by the program.
struct IoError {
    std::string message;
    std::optional<int> os_code;

    static IoError from_errno(int code);
    static IoError custom(std::string message) { return {std::move(message), std::nullopt}; }
    std::string text() const;  // "{strerror} (os error {code})" or the message
    bool operator==(IoError const&) const = default;
};

// A general error: a message with the chain of causes beneath it (outermost first).
struct OtherError {
    std::string message;
    std::vector<std::string> causes;
    bool operator==(OtherError const&) const = default;
};

class AppError {
public:
    enum class Kind { Audio, Transcription, Correction, Injection, Config, Pipeline, History, Io, Json, Other };

    static AppError audio(std::string text) { return {Kind::Audio, std::move(text)}; }
    static AppError transcription(std::string text) { return {Kind::Transcription, std::move(text)}; }
    static AppError correction(std::string text) { return {Kind::Correction, std::move(text)}; }
    static AppError injection(std::string text) { return {Kind::Injection, std::move(text)}; }
    static AppError config(std::string text) { return {Kind::Config, std::move(text)}; }
    static AppError pipeline(std::string text) { return {Kind::Pipeline, std::move(text)}; }
    static AppError history(std::string text) { return {Kind::History, std::move(text)}; }

    AppError(IoError error);
    AppError(json::JsonError error);
    AppError(OtherError error);

    Kind kind() const { return m_kind; }
    // The held text of a message variant; the wrapped error's text otherwise.
    std::string const& message() const;
    IoError const* io() const { return std::get_if<IoError>(&m_payload); }
    json::JsonError const* json() const { return std::get_if<json::JsonError>(&m_payload); }
    OtherError const* other() const { return std::get_if<OtherError>(&m_payload); }

    std::string to_string() const;         // the display text
    nlohmann::json to_json_value() const;  // the display text as a JSON string

    bool operator==(AppError const&) const = default;

private:
    AppError(Kind kind, std::string text);

    Kind m_kind;
    std::variant<std::string, IoError, json::JsonError, OtherError> m_payload;
};

}

template <> struct fmt::formatter<parlavo::core::AppError> : fmt::formatter<std::string_view> {
    auto format(parlavo::core::AppError const& error, format_context& ctx) const
    {
        return fmt::formatter<std::string_view>::format(error.to_string(), ctx);
    }
};
