#pragma once

#include "net/websocket_halves.h"
#include "runtime/channel.h"
#include "transcription/audio_sender.h"
#include "transcription/session_state.h"
#include "transcription/speech_links.h"
#include "transcription/transcript_event.h"

// Turns a connection whose configuration message has been sent into a running speech
// session: an audio sender and a transcript receiver, detached tasks on the links'
// executor that share only the session state. The pipeline stops the session by sending
// one StopSession on the returned sender or by dropping it; it learns everything else from
// the events. The connection closes when both tasks have ended.
//
// Call from the runtime thread (the halves belong to it).
namespace parlavo::transcription {

// The sending and receiving halves of one connection, the capture's chunk receiver, the
// pipeline's event sender; `single_speaker` is the session's diarization flag.
SessionStopSender start_session(SpeechLinks const& links, net::WsSender sink, net::WsReceiver stream, PcmReceiver audio,
                                runtime::Sender<TranscriptEvent> events, bool single_speaker);

}
