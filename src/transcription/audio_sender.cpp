#include "transcription/audio_sender.h"

#include <algorithm>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "devlog/log.h"
#include "runtime/timeout.h"
#include "transcription/soniox_config.h"

namespace parlavo::transcription {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using std::chrono::steady_clock;

constexpr std::string_view audio_sender_log_target = "parlavo_lib::transcription::soniox";

// Finalize waits shorter than this are the normal case and not worth a record.
constexpr std::uint64_t finalize_wait_log_ms = 50;

struct SendFigures {
    std::uint64_t frames = 0;
    std::uint64_t bytes = 0;
    std::uint64_t nonzero_bytes = 0;

    double nonzero_percent() const
    {
        return bytes == 0 ? 0.0 : 100.0 * static_cast<double>(nonzero_bytes) / static_cast<double>(bytes);
    }
};

// Every chunk waiting now, in arrival order, as one buffer; empty when none waits (also
// when the capture has closed the channel: that is silence, not an end).
std::vector<std::uint8_t> take_waiting(PcmReceiver& audio)
{
    std::vector<std::uint8_t> batch;
    while (auto chunk = audio.try_receive())
        batch.insert(batch.end(), chunk->begin(), chunk->end());
    return batch;
}

std::uint64_t elapsed_ms(steady_clock::duration elapsed)
{
    return static_cast<std::uint64_t>(
        std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
}

net::WsMessage binary(std::vector<std::uint8_t> bytes) { return net::WsMessage(net::WsBinary(std::move(bytes))); }

// A send on a connection the service has already ended fails with a bare "Operation
// canceled", and a send held up by the closing handshake fails before the receiver has read
// the Close. The receiver marks the end as soon as it reads it; a failed send also closes
// the socket, which ends the receiver's read at once, so the wait is short. Its bound (the
// finalize idle limit, the time the service is given to go quiet) only guards against a
// receiver held up elsewhere, such as on a full event channel.
asio::awaitable<std::string> send_failure_text(SpeechLinks const& links, SessionState const& state,
                                               net::WsError const& error)
{
    auto const ended = co_await runtime::with_timeout(links.clock, links.timings.finalize_idle_limit,
                                                      state.connection_ended.reached());
    if (!ended.has_value())
        co_return error.text();
    co_return std::string("Soniox closed the connection");
}

// Waits for the stop request, once for the whole session (a stop value and a dropped stop
// sender mean the same), and raises `stopping` for the stream beside it.
asio::awaitable<void> await_stop(runtime::Receiver<StopSession>& stop, bool& stopping)
{
    (void)co_await stop.receive();
    stopping = true;
}

// Sends what the capture produced, once per send interval, until the stop request or a failed
// send (then `failed` is set). The stop request cancels the sleep in progress; a send is never
// cut off halfway, which would leave part of a frame on the connection, so a request that
// comes during one is seen through `stopping` before the next sleep.
asio::awaitable<void> stream_audio(SpeechLinks const& links, PcmReceiver& audio, net::WsSender& sink,
                                   SessionState& state, runtime::Sender<TranscriptEvent>& events, SendFigures& figures,
                                   bool const& stopping, bool& failed)
{
    auto last_report = links.clock.monotonic_now();
    for (;;) {
        co_await asio::this_coro::reset_cancellation_state(asio::enable_terminal_cancellation());
        if (stopping)
            co_return;
        try {
            co_await links.clock.sleep_for(links.timings.speech_send_interval);
        } catch (boost::system::system_error const& error) {
            if (error.code() != asio::error::operation_aborted)
                throw;
            co_return;
        }
        co_await asio::this_coro::reset_cancellation_state(asio::disable_cancellation());
        auto batch = take_waiting(audio);
        if (batch.empty())
            continue;
        auto const size = batch.size();
        figures.nonzero_bytes +=
            static_cast<std::uint64_t>(std::ranges::count_if(batch, [](auto b) { return b != 0; }));
        auto message = binary(std::move(batch));
        auto const sent = co_await sink.send(std::move(message));
        if (!sent.has_value()) {
            failed = true;
            auto const why = co_await send_failure_text(links, state, sent.error());
            PLOG_ERROR(audio_sender_log_target, "Failed to send audio to Soniox: {}", why);
            auto failure = TranscriptEvent(TranscriptEvent::Error(why));
            co_await events.send(std::move(failure));
            co_return;
        }
        ++figures.frames;
        figures.bytes += size;
        if (links.clock.monotonic_now() - last_report >= links.timings.speech_stats_interval) {
            PLOG_INFO(audio_sender_log_target, "Audio sender: {} frames, {} bytes sent, {:.1f}% non-zero",
                      figures.frames, figures.bytes, figures.nonzero_percent());
            last_report = links.clock.monotonic_now();
        }
    }
}

asio::awaitable<void> stop_sequence(SpeechLinks const& links, PcmReceiver& audio, net::WsSender& sink,
                                    SessionState& state, SendFigures& figures)
{
    if (auto rest = take_waiting(audio); !rest.empty()) {
        ++figures.frames;
        figures.bytes += rest.size();
        PLOG_INFO(audio_sender_log_target, "Flushing {} bytes of remaining audio", rest.size());
        auto message = binary(std::move(rest));
        co_await sink.send(std::move(message));
    }
    PLOG_INFO(audio_sender_log_target, "Audio sender closing: {} frames, {} bytes total sent, {:.1f}% non-zero",
              figures.frames, figures.bytes, figures.nonzero_percent());

    PLOG_INFO(audio_sender_log_target, "Sending finalize message to Soniox");
    auto finalize = net::WsMessage(net::WsText(finalize_message()));
    // Taken before the send: on a fast connection the answer can be read before this task
    // resumes from it.
    auto const finalize_sent = links.clock.monotonic_now();
    co_await sink.send(std::move(finalize));
    state.last_message_ms.store(unix_ms(links.clock.system_now()));
    auto const waited = co_await wait_for_finish(links, state, finalize_sent);
    if (waited.total_ms > finalize_wait_log_ms)
        PLOG_INFO(audio_sender_log_target, "Finalize wait done: idle={}ms, total={}ms", waited.idle_ms,
                  waited.total_ms);

    PLOG_INFO(audio_sender_log_target, "Sending empty frame to end Soniox session");
    auto end_frame = net::WsMessage(net::WsText(std::string()));
    co_await sink.send(std::move(end_frame));
    state.stream_ended.mark(links.clock.monotonic_now());
}

}

asio::awaitable<FinalizeWait> wait_for_finish(SpeechLinks const& links, SessionState const& state,
                                              steady_clock::time_point finalize_sent)
{
    auto const& timings = links.timings;
    auto const idle_limit = static_cast<std::uint64_t>(timings.finalize_idle_limit.count());
    auto const total_limit = static_cast<std::uint64_t>(timings.finalize_total_limit.count());
    auto const started = links.clock.monotonic_now();
    // A marker from before this finalize cannot be its answer.
    auto const finalized = [&] {
        auto const at = state.finalized.moment();
        return at && *at >= finalize_sent;
    };
    for (;;) {
        auto const last = state.last_message_ms.load();
        auto const now_ms = unix_ms(links.clock.system_now());
        FinalizeWait wait{
            .idle_ms = last == 0 || now_ms < last ? 0 : now_ms - last,
            .total_ms = elapsed_ms(links.clock.monotonic_now() - started),
        };
        bool const quiet = last != 0 && wait.idle_ms >= idle_limit;
        if (quiet || wait.total_ms >= total_limit || state.finished.load() || finalized())
            co_return wait;
        if (state.finalized.moment())
            co_await links.clock.sleep_for(timings.finalize_check_interval);
        else
            co_await (links.clock.sleep_for(timings.finalize_check_interval) || state.finalized.reached());
    }
}

asio::awaitable<void> audio_sender_task(SpeechLinks links, PcmReceiver audio, net::WsSender sink,
                                        runtime::Receiver<StopSession> stop, std::shared_ptr<SessionState> state,
                                        runtime::Sender<TranscriptEvent> events)
{
    SendFigures figures;
    // One wait for the stop request beside the ticks, rather than a new race of the two at
    // every tick: the ticks are plain sleeps.
    bool stopping = false;
    bool failed = false;
    co_await (await_stop(stop, stopping)
              || stream_audio(links, audio, sink, *state, events, figures, stopping, failed));
    if (failed)
        co_return;
    co_await stop_sequence(links, audio, sink, *state, figures);
}

}
