/*
 * Stores each error as a kind with a matching payload and produces its texts from the two. The
 * constructors set both together, and the display text relies on that pairing when it picks a
 * wrapper by kind.
 */
#include "core/app_error.h"

#include <cstring>

#include <nlohmann/json.hpp>

namespace parlavo::core {

// The text is copied into the message at once, as a later strerror call may overwrite its buffer.
IoError IoError::from_errno(int code) { return {std::strerror(code), code}; }

std::string IoError::text() const
{
    if (!os_code)
        return message;
    return fmt::format("{} (os error {})", message, *os_code);
}

AppError::AppError(Kind kind, std::string text)
    : m_kind(kind)
    , m_payload(std::move(text))
{
}

AppError::AppError(IoError error)
    : m_kind(Kind::Io)
    , m_payload(std::move(error))
{
}

AppError::AppError(json::JsonError error)
    : m_kind(Kind::Json)
    , m_payload(std::move(error))
{
}

AppError::AppError(OtherError error)
    : m_kind(Kind::Other)
    , m_payload(std::move(error))
{
}

// The reference points into this error and lives no longer than it does. For an I/O error it
// leaves out the "(os error 2)" ending that the display text has.
std::string const& AppError::message() const
{
    if (auto const* text = std::get_if<std::string>(&m_payload))
        return *text;
    if (auto const* io_error = io())
        return io_error->message;
    if (auto const* json_error = json())
        return json_error->message();
    // With the other three alternatives ruled out, the payload is an OtherError and the pointer is
    // not null.
    return other()->message;
}

std::string AppError::to_string() const
{
    switch (m_kind) {
    case Kind::Audio:
        return "Audio error: " + message();
    case Kind::Transcription:
        return "Transcription error: " + message();
    case Kind::Correction:
        return "Correction error: " + message();
    case Kind::Injection:
        return "Injection error: " + message();
    case Kind::Config:
        return "Config error: " + message();
    case Kind::Pipeline:
        return "Pipeline error: " + message();
    case Kind::History:
        return "History error: " + message();
    case Kind::Io:
        return io()->text();
    case Kind::Json:
        return json()->text();
    case Kind::Other:
        // The causes are not part of the display text.
        return other()->message;
    }
    return message();
}

nlohmann::json AppError::to_json_value() const { return to_string(); }

}
