/*
 * Runs the read loop of one speech session and turns messages, failures and expired waits into
 * events for the pipeline. run() reads one item at a time under the deadline from expiry() and
 * passes messages to on_message(), which sends the tokens on to the assembler and says whether the
 * loop continues. SessionState is shared with the sender: this side marks the finalization, the
 * finish and the end of the connection there, and reads from it when the sender ended the stream.
 */
#include "transcription/transcript_receiver.h"

#include <algorithm>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "devlog/log.h"
#include "text/utf8.h"
#include "text/words.h"
#include "transcription/duration_text.h"
#include "transcription/soniox_response.h"
#include "transcription/transcript_assembler.h"

namespace parlavo::transcription {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using Event = TranscriptEvent;
using std::chrono::steady_clock;

constexpr std::string_view transcript_receiver_log_target = "parlavo_lib::transcription::soniox";
constexpr std::size_t raw_preview_bytes = 200;

enum class Next { Read, End };

class TranscriptReceiver {
public:
    TranscriptReceiver(SpeechLinks const& links, net::WsReceiver stream, runtime::Sender<Event> events,
                       std::shared_ptr<SessionState> state, bool single_speaker)
        : m_clock(links.clock)
        , m_liveness_timeout(links.timings.transcript_liveness_timeout)
        , m_end_cap(links.timings.finalize_total_limit)
        , m_stream(std::move(stream))
        , m_events(std::move(events))
        , m_state(std::move(state))
        , m_transcript(single_speaker)
        , m_session_start(m_clock.monotonic_now())
        , m_liveness_deadline(m_session_start + m_liveness_timeout)
    {
    }

    // A read yields three layers, peeled off in order: an expired wait, a failed read, and an
    // empty optional for the end of the stream. Only what remains is a message. Each of the three
    // endings returns, so no read follows one.
    asio::awaitable<void> run()
    {
        for (;;) {
            auto next = co_await read();
            if (!next.has_value()) {
                co_await on_expiry(next.error());
                co_return;
            }
            if (!next->has_value()) {
                connection_ended();
                PLOG_ERROR(transcript_receiver_log_target, "WebSocket error: {}", next->error().text());
                // The words go out before the error, so the pipeline has them when it learns of
                // the failure: Final if there is text, then Error, then Closed.
                co_await emit_remaining("on read error");
                auto failure = Event(Event::Error(next->error().text()));
                co_await m_events.send(std::move(failure));
                co_await send_closed();
                co_return;
            }
            if (!next->value().has_value()) {
                connection_ended();
                co_await emit_remaining("at stream end");
                co_await send_closed();
                co_return;
            }
            auto const after = co_await on_message(std::move(*next->value()));
            if (after == Next::End)
                co_return;
        }
    }

private:
    enum class Expiry { Liveness, AfterStreamEnd };

    asio::awaitable<tl::expected<net::WsNext, Expiry>> read()
    {
        // Whichever finishes first cancels the other. Index 1 means the wait expired and the read
        // was abandoned; run() does not read again after that.
        auto outcome = co_await (m_stream.next() || expiry());
        if (outcome.index() == 1)
            co_return tl::unexpected(std::get<1>(outcome));
        co_return std::move(std::get<0>(outcome));
    }

    // When the read in progress has waited long enough. Until the first words arrive every
    // read is bounded by the same deadline, so messages without words do not keep a stale
    // session alive; once the sender has ended the stream, the service gets the finalize cap
    // from that moment to say its last, however many messages it sends meanwhile.
    asio::awaitable<Expiry> expiry()
    {
        auto const& stream_end = m_state->stream_ended;
        if (!stream_end.moment()) {
            // Once tokens have come, silence has no limit while the sender still streams, so a
            // long pause in speech does not end the session.
            if (m_got_tokens) {
                co_await stream_end.reached();
            } else {
                auto const woke = co_await (sleep_until(m_liveness_deadline) || stream_end.reached());
                if (woke.index() == 0)
                    co_return Expiry::Liveness;
            }
        }
        // The end of the stream is marked by now, on entry or through reached(), so the moment has
        // a value. Without tokens the earlier deadline wins, and a tie goes to liveness. With the
        // default 5 s for both, a stream that ends 2 s after the start without tokens has its cap
        // at 7 s and its liveness deadline at 5 s, so it expires as Liveness.
        auto const end_deadline = *stream_end.moment() + m_end_cap;
        if (!m_got_tokens && m_liveness_deadline <= end_deadline) {
            co_await sleep_until(m_liveness_deadline);
            co_return Expiry::Liveness;
        }
        co_await sleep_until(end_deadline);
        co_return Expiry::AfterStreamEnd;
    }

    asio::awaitable<void> sleep_until(steady_clock::time_point deadline)
    {
        auto const now = m_clock.monotonic_now();
        if (deadline > now)
            co_await m_clock.sleep_for(deadline - now);
    }

    asio::awaitable<void> on_expiry(Expiry expiry)
    {
        // No tokens have reached the assembler on this path, so there is no text to emit, and this
        // event is the only one sent.
        if (expiry == Expiry::Liveness) {
            PLOG_ERROR(transcript_receiver_log_target, "No transcription received within {} — connection likely stale",
                       duration_text(m_liveness_timeout));
            auto timeout = Event(Event::LivenessTimeout{});
            co_await m_events.send(std::move(timeout));
            co_return;
        }
        // Ending here drops the receiving half; the sender has let go of its half already,
        // so the connection closes.
        PLOG_WARN(transcript_receiver_log_target,
                  "No answer from Soniox within {} of the end of the stream — dropping the connection",
                  duration_text(m_end_cap));
        co_await emit_remaining("after the service went silent");
        co_await send_closed();
    }

    // Only text and Close can end the session or change the transcript. Binary, Ping and Pong are
    // logged and the loop reads on, without lifting the liveness deadline.
    asio::awaitable<Next> on_message(net::WsMessage message)
    {
        if (auto const* text = std::get_if<net::WsText>(&message))
            co_return co_await on_text(text->text);
        if (auto const* close = std::get_if<net::WsClose>(&message)) {
            co_await on_close(*close);
            co_return Next::End;
        }
        if (auto const* binary = std::get_if<net::WsBinary>(&message))
            PLOG_DEBUG(transcript_receiver_log_target, "Session WS: received Binary ({} bytes)", binary->bytes.size());
        else if (auto const* ping = std::get_if<net::WsPing>(&message))
            PLOG_DEBUG(transcript_receiver_log_target, "Session WS: received Ping ({} bytes)", ping->payload.size());
        else if (auto const* pong = std::get_if<net::WsPong>(&message))
            PLOG_DEBUG(transcript_receiver_log_target, "Session WS: received Pong ({} bytes)", pong->payload.size());
        co_return Next::Read;
    }

    asio::awaitable<Next> on_text(std::string const& text)
    {
        // Counts empty and unreadable texts as well, so the number given to the assembler is the
        // position among all text messages.
        ++m_messages;
        if (text.empty())
            co_return Next::Read;
        auto response = read_soniox_response(text);
        if (!response.has_value()) {
            PLOG_WARN(transcript_receiver_log_target, "Failed to deserialize Soniox message: {} — raw: {}",
                      response.error().text(), text::utf8_prefix(text, raw_preview_bytes));
            co_return Next::Read;
        }
        // The error is looked at before the finish and the tokens, so a message that reports one
        // adds nothing to the transcript.
        if (response->error_code) {
            connection_ended();
            auto const error = response->error_message.value_or(fmt::format("Error code: {}", *response->error_code));
            PLOG_ERROR(transcript_receiver_log_target, "Soniox error: {}", error);
            co_await emit_remaining("on error report");
            auto failure = Event(Event::Error(error));
            co_await m_events.send(std::move(failure));
            co_await send_closed();
            co_return Next::End;
        }
        if (response->finished) {
            co_await on_finished();
            co_return Next::End;
        }
        if (response->tokens.empty())
            co_return Next::Read;
        co_return co_await on_tokens(response->tokens);
    }

    asio::awaitable<Next> on_tokens(std::vector<SonioxToken> const& tokens)
    {
        // Set by the first nonempty token list and not reset; from then on expiry() leaves the
        // liveness deadline out.
        m_got_tokens = true;
        m_state->last_message_ms.store(unix_ms(m_clock.system_now()));
        auto const transcript = m_transcript.add(tokens, m_messages);
        // The words before the marker are in the assembler now, so the sender may end the
        // stream; telling it before the interim goes out keeps a full event channel from
        // holding it up.
        if (std::ranges::any_of(tokens, &SonioxToken::ends_finalization))
            m_state->finalized.mark(m_clock.monotonic_now());
        // The transcript can be empty although tokens came, for example when they were all control
        // tokens; an Interim must not be empty.
        if (transcript.empty())
            co_return Next::Read;
        ++m_stats.interims;
        m_stats.max_interim_words = std::max(m_stats.max_interim_words, text::count_words(transcript));
        PLOG_DEBUG(transcript_receiver_log_target, "Soniox interim: \"{}\"", transcript);
        auto interim = Event(Event::Interim(transcript));
        bool const delivered = co_await m_events.send(std::move(interim));
        // Nobody reads the events any more: the dictation is over.
        if (!delivered)
            co_return Next::End;
        co_return Next::Read;
    }

    asio::awaitable<void> on_finished()
    {
        connection_ended();
        m_state->finished.store(true);
        // Taken before the first event goes out, so time spent waiting for room in the channel is
        // not counted.
        m_stats.elapsed_secs = std::chrono::duration<double>(m_clock.monotonic_now() - m_session_start).count();
        PLOG_INFO(transcript_receiver_log_target,
                  "Soniox session finished — total messages: {}, interims: {}, max_interim_words: {}", m_messages,
                  m_stats.interims, m_stats.max_interim_words);
        m_transcript.log_speaker_summary();
        auto const text = m_transcript.text();
        // The text still holds the latest non-final words, which become final here: "Hello " final
        // and "world" non-final give Final("Hello world"), promoted_words 2 and finals 1. Without
        // text promoted_words is 0 and no Final is sent.
        m_stats.promoted_words = text::count_words(text);
        if (!text.empty()) {
            PLOG_INFO(transcript_receiver_log_target, "Emitting final text on finish ({} words): \"{}\"",
                      m_stats.promoted_words, text);
            m_stats.finals = 1;
            auto final_text = Event(Event::Final(text));
            co_await m_events.send(std::move(final_text));
        }
        m_transcript.clear();
        // clear() leaves the confidence sums alone, so the mean still covers the whole session.
        // Stats follows Final, and Closed comes last.
        m_stats.avg_confidence = m_transcript.average_confidence();
        auto stats = Event(Event::Stats(m_stats));
        co_await m_events.send(std::move(stats));
        co_await send_closed();
    }

    // A Close without a finish sends no Stats; those come from on_finished() alone.
    asio::awaitable<void> on_close(net::WsClose const& close)
    {
        connection_ended();
        PLOG_INFO(transcript_receiver_log_target, "WebSocket closed: {}", close);
        co_await emit_remaining("on close");
        co_await send_closed();
    }

    // Marked before any event goes out: sending one may wait for room, and the sender needs
    // to know at once why its audio no longer goes through.
    void connection_ended() { m_state->connection_ended.mark(m_clock.monotonic_now()); }

    asio::awaitable<void> send_closed()
    {
        auto closed = Event(Event::Closed{});
        co_await m_events.send(std::move(closed));
    }

    // The words heard so far go to the pipeline however the connection ends; otherwise a
    // connection lost before the finish would drop the whole dictation. Closed follows on
    // every ending, so the pipeline never waits for a close that cannot come.
    asio::awaitable<void> emit_remaining(std::string_view when)
    {
        // Copied before the clear, so the text goes out once: a second call finds nothing and
        // sends no Final.
        auto const text = m_transcript.text();
        m_transcript.clear();
        if (text.empty())
            co_return;
        PLOG_INFO(transcript_receiver_log_target, "Emitting remaining text {} ({} words)", when,
                  text::count_words(text));
        auto final_text = Event(Event::Final(text));
        co_await m_events.send(std::move(final_text));
    }

    // Held by reference: the clock must outlive the task.
    runtime::Clock& m_clock;
    std::chrono::milliseconds m_liveness_timeout;
    std::chrono::milliseconds m_end_cap;
    net::WsReceiver m_stream;
    runtime::Sender<Event> m_events;
    std::shared_ptr<SessionState> m_state;
    TranscriptAssembler m_transcript;
    // Members are initialized in declaration order: the start reads m_clock, and the deadline
    // needs the start and m_liveness_timeout, so both must stay below what they use.
    steady_clock::time_point m_session_start;
    steady_clock::time_point m_liveness_deadline;
    std::uint64_t m_messages = 0;
    bool m_got_tokens = false;
    SessionStats m_stats;
};

}

// The parameters are taken by value, so the coroutine's frame owns them across its suspensions.
// The receiver lives in that frame too, and its end releases the stream, the event sender and its
// share of the state.
asio::awaitable<void> transcript_receiver_task(SpeechLinks links, net::WsReceiver stream,
                                               runtime::Sender<TranscriptEvent> events,
                                               std::shared_ptr<SessionState> state, bool single_speaker)
{
    TranscriptReceiver receiver(links, std::move(stream), std::move(events), std::move(state), single_speaker);
    co_await receiver.run();
}

}
