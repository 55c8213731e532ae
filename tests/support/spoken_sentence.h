#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"

// A sentence spoken by a real voice for the microphone of the tests (VoiceMicrophone::say):
// espeak-ng speaks it and sox turns the recording into the microphone's format (mono, signed
// 16-bit, 48 kHz). Blocks for the second or two the two programs take; never longer than a
// fixed limit.
namespace parlavo::testing {

Result<std::vector<std::int16_t>> spoken_sentence(std::string const& text);

}
