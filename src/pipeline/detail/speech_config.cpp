/*
 * Maps the application's settings, a credential and a capture rate to the configuration of a
 * speech session.
 */
#include "pipeline/detail/speech_config.h"

#include "settings/endpoint_rules.h"

namespace parlavo::pipeline::detail {

std::uint32_t speech_rate(std::uint32_t source_rate) { return source_rate == 0 ? 48000 : source_rate; }

transcription::SonioxConfig speech_config(settings::AppSettings const& settings, std::string credential,
                                          std::uint32_t source_rate)
{
    transcription::SonioxConfig config;
    config.api_key = std::move(credential);
    // Hints follow the order of the settings, and repeated languages are not filtered out.
    for (auto const& language : settings.languages)
        config.language_hints.push_back(settings::normalize_language_code(language));
    config.sample_rate = speech_rate(source_rate);
    // Single-speaker mode switches speaker diarization on, not off.
    config.enable_speaker_diarization = settings.single_speaker_mode;
    return config;
}

}
