#pragma once

#include <optional>

#include "devlog/capture_queue.h"

// Start-up of logging. main calls init() once, before anything logs: it reads PARLAVO_LOG
// (filter, default "info") and PARLAVO_LOG_STYLE (auto, always, never), installs DevLogger
// behind the facade with a capture queue, and publishes the filter's maximum level. Neither
// variable is read again. A second call is a fatal error.
namespace parlavo::devlog {

void init();

// Hands the capture queue's receiving end to its one consumer; empty before init() and
// once taken. Destroying it closes the queue (the logger then drops captured copies).
std::optional<CaptureReceiver> take_capture_receiver();

}
