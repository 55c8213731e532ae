#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "net/websocket_halves.h"
#include "runtime/channel.h"
#include "transcription/session_state.h"
#include "transcription/speech_links.h"
#include "transcription/transcript_event.h"

// The sending side of a speech session: streams the microphone's PCM to the service in
// batches, one message per tick of whatever the capture produced meanwhile, and on the
// stop request sends what is left, finalizes, waits for the service's last words (its
// end-of-finalization marker, else quiet for a moment, or the finish, or a cap) and ends the
// stream. It never sends a Close: it
// drops its half, and the connection closes once the receiver is done too.
//
// `start_session` spawns it on the links' executor; it ends by itself, after a failed
// audio send (one Error event, which says so when the service had closed the connection)
// or after the stop sequence.
namespace parlavo::transcription {

// 16-bit little-endian mono chunks at the capture rate, as the capture forwards them.
using PcmReceiver = runtime::Receiver<std::vector<std::uint8_t>>;

boost::asio::awaitable<void> audio_sender_task(SpeechLinks links, PcmReceiver audio, net::WsSender sink,
                                               runtime::Receiver<StopSession> stop, std::shared_ptr<SessionState> state,
                                               runtime::Sender<TranscriptEvent> events);

struct FinalizeWait {
    std::uint64_t idle_ms;   // since the service last sent words (or the finalize went out)
    std::uint64_t total_ms;  // since the finalize went out
};

// After the finalize message: waits, looking at once and then every check interval, until
// the service has finished, or has said it finalized (a marker the receiver read at or
// after `finalize_sent`, the monotonic instant the finalize send began; this one wakes the
// wait at once), or has been quiet for the idle limit since the later of its last words
// and `state.last_message_ms` at the call, or the total limit has passed.
boost::asio::awaitable<FinalizeWait> wait_for_finish(SpeechLinks const& links, SessionState const& state,
                                                     std::chrono::steady_clock::time_point finalize_sent);

}
