/*
 * Starts the two tasks of a session and joins them through one shared SessionState. The audio
 * sender gets the sink, the audio and the receiving end of the stop channel; the transcript
 * receiver gets the stream.
 */
#include "transcription/session.h"

#include "runtime/spawn.h"
#include "transcription/transcript_receiver.h"

namespace parlavo::transcription {

SessionStopSender start_session(SpeechLinks const& links, net::WsSender sink, net::WsReceiver stream, PcmReceiver audio,
                                runtime::Sender<TranscriptEvent> events, bool single_speaker)
{
    auto [stop_tx, stop_rx] = runtime::make_channel<StopSession>(1);
    auto state = std::make_shared<SessionState>();
    // This task takes copies of state and events; the second spawn moves the originals away, so it
    // must come last.
    runtime::spawn(links.executor,
                   audio_sender_task(links, std::move(audio), std::move(sink), std::move(stop_rx), state, events),
                   "speech audio sender");
    runtime::spawn(
        links.executor,
        transcript_receiver_task(links, std::move(stream), std::move(events), std::move(state), single_speaker),
        "speech transcript receiver");
    return std::move(stop_tx);
}

}
