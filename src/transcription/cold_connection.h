#pragma once

#include <string>

#include <boost/asio/awaitable.hpp>
#include <tl/expected.hpp>

#include "net/websocket_halves.h"
#include "transcription/session.h"
#include "transcription/soniox_config.h"

// Opening a speech session: on a new connection when no warm one is at hand
// (`connect_soniox`), or on the two halves of a handed-over warm connection
// (`begin_session`). Either sends the configuration message first and starts the session's
// tasks last, so an abandoned call (the caller's time limit) leaves no task and, once its
// frame is gone, no connection behind. Failures come back as text for the caller to log and
// report. Coroutines for the runtime thread.
namespace parlavo::transcription {

using SessionResult = tl::expected<SessionStopSender, std::string>;

// Connects to the links' service address, then as begin_session.
boost::asio::awaitable<SessionResult> connect_soniox(SpeechLinks links, SonioxConfig config, PcmReceiver audio,
                                                     runtime::Sender<TranscriptEvent> events);

// Sends the configuration on `sink` and starts the session on both halves.
boost::asio::awaitable<SessionResult> begin_session(SpeechLinks links, SonioxConfig config, net::WsSender sink,
                                                    net::WsReceiver stream, PcmReceiver audio,
                                                    runtime::Sender<TranscriptEvent> events);

}
