#pragma once

#include <memory>

#include <boost/asio/awaitable.hpp>

#include "net/websocket_halves.h"
#include "runtime/channel.h"
#include "transcription/session_state.h"
#include "transcription/speech_links.h"
#include "transcription/transcript_event.h"

// The reading side of a speech session: reads the service's messages, assembles the
// transcript and hands the pipeline its events. However the session ends (finish, error
// report, Close, end of the connection, failed read, or no answer within the finalize cap
// after the sender ended the stream) the words held go out as Final and Closed comes last;
// only a session that brings no words within the liveness time-out of the task's start ends
// with LivenessTimeout alone. It also tells the audio sender when the service has finished.
//
// `start_session` spawns it on the links' executor; it ends by itself and holds the
// receiving half, its event sender and the session state until then.
namespace parlavo::transcription {

boost::asio::awaitable<void> transcript_receiver_task(SpeechLinks links, net::WsReceiver stream,
                                                      runtime::Sender<TranscriptEvent> events,
                                                      std::shared_ptr<SessionState> state, bool single_speaker);

}
