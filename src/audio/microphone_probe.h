#pragma once

#include <chrono>

#include "platform/audio_input.h"

// Asking for microphone access the way the desktop grants it: by opening the default input
// for a moment. The settings page's permission step runs it, and so does a dictation start
// before its one retry of a microphone that would not open.
namespace parlavo::audio {

// Opens a stream on the default input with its default configuration, starts it, holds it
// for `hold` and releases it. True once a stream could be built (whether it started or not);
// false without a default input, its configuration or a stream. Blocks for `hold`: run it
// outside the runtime thread. Any thread; callers may probe at the same time.
bool request_microphone_access(platform::AudioHost& host,
                               std::chrono::milliseconds hold = std::chrono::milliseconds(200));

}
