#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// The settings of one speech session and the text messages the program sends the speech
// service. A SonioxConfig is built by the pipeline for each dictation (and by the warm-up),
// copied freely and never changed afterwards. Pure functions; any thread.
namespace parlavo::transcription {

struct SonioxConfig {
    std::string api_key;                      // the speech-service credential
    std::vector<std::string> language_hints;  // in the caller's order; may be empty
    std::optional<nlohmann::json> context;    // absent: the message has no "context" member
    std::uint32_t sample_rate = 0;            // of the audio that will be sent
    bool enable_speaker_diarization = false;  // also switches the single-speaker filter on
};

// The first message of a session, as a JSON object. Objects keep their keys sorted, so its
// compact text lists the members (and those nested in the context) in byte order. Writes
// the info record "Soniox config: {}" with the credential shown as "***".
nlohmann::json build_soniox_config(SonioxConfig const& config);

// {"trailing_silence_ms":100,"type":"finalize"}: asks for the remaining final tokens.
std::string const& finalize_message();

}
