#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "runtime/channel.h"

// What the two tasks of one speech session share: when the service last sent words (which
// bounds the sender's wait after the finalize message) and whether it has reported the
// finish. Both are single atomic values, read and written whole, with no ordering between
// them; `start_session` makes one per session and the tasks hold it by shared pointer.
namespace parlavo::transcription {

struct SessionState {
    // Wall-clock milliseconds since the Unix epoch; 0 means none yet. Written by the receiver
    // at each message with tokens and by the sender when it sends the finalize message.
    std::atomic<std::uint64_t> last_message_ms {0};
    // Set by the receiver when the service reports the finish.
    std::atomic<bool> finished {false};
};

// Milliseconds since the Unix epoch of a wall-clock reading; 0 before the epoch.
inline std::uint64_t unix_ms(std::chrono::system_clock::time_point now)
{
    auto const ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

// The value the pipeline sends (or drops the sender) to stop a session.
struct StopSession {
};
using SessionStopSender = runtime::Sender<StopSession>;

}
