#pragma once

#include <cstdint>
#include <string>

#include "settings/app_settings.h"
#include "transcription/soniox_config.h"

namespace parlavo::pipeline::detail {

// The speech settings of a dictation (or of a warm connection) for these settings and
// this credential, without a speech context. A microphone never opened yet reports rate
// 0: the service is then told the rate most devices capture at.
transcription::SonioxConfig speech_config(settings::AppSettings const& settings, std::string credential,
                                          std::uint32_t source_rate);

// The rate the speech service is told: the capture's, or 48000 Hz before the first opening.
std::uint32_t speech_rate(std::uint32_t source_rate);

}
