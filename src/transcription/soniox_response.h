#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/error.h"

// The records in which the speech service's messages are read. Reading is strict: a
// member given twice, a value of another JSON type or a missing required member makes the
// whole message unreadable. Members the program does not know are skipped whatever their
// value, and null reads as absent. Pure functions; any thread.
namespace parlavo::transcription {

struct SonioxToken {
    std::string text;  // with the service's leading space before a new word
    std::optional<std::int64_t> start_ms;
    std::optional<std::int64_t> end_ms;
    bool is_final = false;  // never revised once final
    std::optional<double> confidence;
    // Given as text or as an integer; an integer reads as its decimal text, so 1 and "1"
    // are the same label.
    std::optional<std::string> speaker;
    std::optional<std::string> language;

    // "<end>" and "<fin>" mark the service's progress and carry no words.
    bool is_control() const;
    // The final "<fin>": the service has finalized all the audio it had when the finalize
    // message came, and every final token of it has been sent before this one. The "<end>"
    // of a pause in speech says nothing about the audio still in flight.
    bool ends_finalization() const;
};

struct SonioxResponse {
    std::vector<SonioxToken> tokens;  // empty when absent or null
    std::optional<std::int64_t> final_audio_proc_ms;
    std::optional<std::int64_t> total_audio_proc_ms;
    bool finished = false;                   // set on the last message of the session
    std::optional<std::int32_t> error_code;  // present on an error report
    std::optional<std::string> error_message;
};

// One text message of the service; the error's text is the reader's description.
json::JsonResult<SonioxResponse> read_soniox_response(std::string_view text);

}
