/*
 * Opens sessions and connections for the speech tests and turns what they emit into comparable
 * text. open_session makes the links, connects and throws if that fails, so a test only goes on
 * with a working session. The caller then feeds audio, sends the stop with stop_session and
 * gathers events with collect_events. The clock helpers serve tests in virtual time.
 */
#include "speech_harness.h"

#include <stdexcept>

#include <fmt/format.h>

#include "transcription/cold_connection.h"

namespace parlavo::transcription::test {

transcription::Timings quick_timings()
{
    transcription::Timings timings;
    // The 5ms check interval is well below the 150ms idle limit, and that well below the 1500ms
    // total, so a test can tell from the time taken which limit ended a wait. Keep that proportion
    // when changing one.
    timings.transcript_liveness_timeout = 400ms;
    timings.finalize_idle_limit = 150ms;
    timings.finalize_total_limit = 1500ms;
    timings.finalize_check_interval = 5ms;
    return timings;
}

asio::awaitable<SpeechLinks> links_here(runtime::Clock& clock, transcription::Timings timings, std::string url)
{
    auto executor = co_await asio::this_coro::executor;
    SpeechLinks links{.executor = executor,
                      .clock = clock,
                      .timings = timings,
                      .service_url = std::move(url),
                      .connect_options = {}};
    co_return links;
}

asio::awaitable<std::pair<net::WsSender, net::WsReceiver>> open_halves(std::string url)
{
    auto connection = co_await net::ws_connect(std::move(url));
    if (!connection.has_value())
        throw std::runtime_error("connect failed: " + connection.error().text());
    co_return net::ws_split(std::move(*connection));
}

asio::awaitable<SessionStopSender> open_session(std::string url, SonioxConfig config, PcmReceiver audio,
                                                runtime::Sender<TranscriptEvent> events, transcription::Timings timings)
{
    auto links = co_await links_here(runtime::real_clock(), timings, std::move(url));
    auto session = co_await connect_soniox(links, std::move(config), std::move(audio), std::move(events));
    if (!session.has_value())
        throw std::runtime_error(session.error());
    co_return std::move(*session);
}

asio::awaitable<void> stop_session(SessionStopSender& stop)
{
    StopSession request;
    co_await stop.send(request);
}

std::string describe_for_test(TranscriptEvent const& event)
{
    if (auto const* stats = event.get_if<TranscriptEvent::Stats>()) {
        // Elapsed time varies from run to run, so only the counts are written.
        auto const& s = stats->stats;
        return fmt::format("Stats(interims={}, finals={}, max_interim_words={}, promoted_words={})", s.interims,
                           s.finals, s.max_interim_words, s.promoted_words);
    }
    if (event.get_if<TranscriptEvent::Error>())
        return "Error";
    return describe(event);
}

asio::awaitable<std::vector<std::string>> collect_events(runtime::Receiver<TranscriptEvent>& events)
{
    std::vector<std::string> described;
    for (;;) {
        auto event = co_await events.receive();
        if (!event)
            co_return described;
        described.push_back(describe_for_test(*event));
    }
}

std::vector<std::uint8_t> chunk(std::string_view bytes) { return {bytes.begin(), bytes.end()}; }

asio::awaitable<bool> virtual_until(testing::ManualClock& clock, std::function<bool()> done,
                                    std::chrono::milliseconds limit, std::chrono::milliseconds step)
{
    // The condition is checked before the first sleep and once more when waited equals limit: 60s
    // in 500ms steps gives up to 121 checks. A step of zero would never reach the limit.
    for (auto waited = 0ms; waited <= limit; waited += step) {
        if (done())
            co_return true;
        co_await clock.sleep_for(step);
    }
    co_return false;
}

asio::awaitable<void> RecordingClock::sleep_for(std::chrono::steady_clock::duration duration)
{
    {
        // Noted before the sleep starts, so one that never wakes is listed too. The inner block
        // releases the mutex before co_await: held across the suspension, it would block sleeps()
        // and other sleepers.
        std::lock_guard lock(m_mutex);
        m_sleeps.push_back(duration);
    }
    co_await m_clock.sleep_for(duration);
}

std::vector<std::chrono::steady_clock::duration> RecordingClock::sleeps() const
{
    // Hands out a copy made under the lock, so the caller can go through it while other sleeps are
    // being added.
    std::lock_guard lock(m_mutex);
    return m_sleeps;
}

}
