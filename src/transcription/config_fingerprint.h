#pragma once

#include <cstdint>

#include "transcription/soniox_config.h"

namespace parlavo::transcription {

// A 64-bit hash of the settings a warm connection was opened for: the credential, the
// language hints in order, the sample rate and the diarization flag. The speech context is
// left out on purpose: it changes with every dictation and does not make a warm connection
// unusable. Only compared for equality within one process.
std::uint64_t config_fingerprint(SonioxConfig const& config);

}
