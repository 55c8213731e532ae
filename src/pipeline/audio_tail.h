#pragma once

#include "pipeline/timings.h"
#include "runtime/awaitable.h"
#include "runtime/clock.h"

namespace parlavo::audio {
class WarmAudioCapture;
}

namespace parlavo::pipeline {

// Keeps recording a little after the key came up, until the input has been quiet for a few
// polls in a row: the last word is often still being spoken at the release. Quiet means
// below three times the noise floor, or below 0.002 of full scale before a floor is known.
// Between `tail_settle` and `tail_settle + tail_window` (plus one poll) long.
runtime::asio::awaitable<void> audio_tail(audio::WarmAudioCapture const& capture, runtime::Clock& clock,
                                          Timings const& timings);

}
