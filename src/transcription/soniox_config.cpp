/*
 * Builds what a session sends besides its audio: the opening configuration, filled from a
 * SonioxConfig, and the constant finalize request.
 */
#include "transcription/soniox_config.h"

#include "devlog/log.h"
#include "json/text.h"

namespace parlavo::transcription {
namespace {

constexpr std::string_view soniox_config_log_target = "parlavo_lib::transcription::warm_connection";

}

nlohmann::json build_soniox_config(SonioxConfig const& config)
{
    auto message = nlohmann::json::object();
    message["api_key"] = config.api_key;
    message["model"] = "stt-rt-v4";
    message["audio_format"] = "pcm_s16le";
    message["sample_rate"] = config.sample_rate;
    message["num_channels"] = 1u;
    message["language_hints"] = config.language_hints;
    message["language_hints_strict"] = true;
    message["enable_endpoint_detection"] = true;
    message["enable_language_identification"] = false;
    message["enable_speaker_diarization"] = config.enable_speaker_diarization;
    if (config.context)
        message["context"] = *config.context;

    // The mask goes on a copy, because the returned message must still carry the real key to the
    // service.
    auto shown = message;
    shown["api_key"] = "***";
    PLOG_INFO(soniox_config_log_target, "Soniox config: {}", json::dump(shown));
    return message;
}

std::string const& finalize_message()
{
    // Built on the first call and kept until the program exits, so the returned reference stays
    // valid; C++ makes this initialization thread-safe.
    static std::string const text = json::dump(nlohmann::json{{"trailing_silence_ms", 100}, {"type", "finalize"}});
    return text;
}

}
