#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/this_coro.hpp>

#include "net/websocket_client.h"
#include "runtime/channel.h"
#include "support/fake_speech_service.h"
#include "support/manual_clock.h"
#include "support/run_awaitable.h"
#include "transcription/session.h"
#include "transcription/soniox_config.h"
#include "transcription/speech_links.h"
#include "transcription/transcript_event.h"

// Shared pieces of the speech tests: links pointing at a loopback service, connections
// opened by hand, event collection, and a clock that remembers what was slept.
namespace parlavo::transcription::test {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// Short durations for sessions that run in real time against the loopback service.
transcription::Timings quick_timings();

// Links on the awaiting coroutine's executor.
asio::awaitable<SpeechLinks> links_here(runtime::Clock& clock, transcription::Timings timings, std::string url);

// Both halves of a new connection; throws when it cannot be opened.
asio::awaitable<std::pair<net::WsSender, net::WsReceiver>> open_halves(std::string url);

// A session on a new connection to `url`, with quick timings (unless given others) on the
// real clock; throws when it cannot be opened.
asio::awaitable<SessionStopSender> open_session(std::string url, SonioxConfig config, PcmReceiver audio,
                                                runtime::Sender<TranscriptEvent> events,
                                                transcription::Timings timings = quick_timings());
// Sends the stop value.
asio::awaitable<void> stop_session(SessionStopSender& stop);

// Every event until the channel ends (all its senders gone), described: Interim("text"),
// Closed, Stats(interims=1, finals=1, max_interim_words=1, promoted_words=1) (the elapsed
// time and confidence left out), Error for any error text.
asio::awaitable<std::vector<std::string>> collect_events(runtime::Receiver<TranscriptEvent>& events);
std::string describe_for_test(TranscriptEvent const& event);

// PCM chunk of these bytes.
std::vector<std::uint8_t> chunk(std::string_view bytes);

// A manual clock that also lists every sleep asked of it, in order.
class RecordingClock final : public runtime::Clock {
public:
    explicit RecordingClock(testing::ManualClock& clock)
        : m_clock(clock)
    {
    }
    std::chrono::steady_clock::time_point monotonic_now() const override { return m_clock.monotonic_now(); }
    runtime::BootClock::time_point boot_now() const override { return m_clock.boot_now(); }
    std::chrono::system_clock::time_point system_now() const override { return m_clock.system_now(); }
    asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration duration) override;

    std::vector<std::chrono::steady_clock::duration> sleeps() const;

private:
    testing::ManualClock& m_clock;
    mutable std::mutex m_mutex;
    std::vector<std::chrono::steady_clock::duration> m_sleeps;
};

// Lets virtual time pass in steps of `step` until `done` holds (at most `limit` of it);
// false when it never did. Unlike polling in real time, this lets sleepers wake.
asio::awaitable<bool> virtual_until(testing::ManualClock& clock, std::function<bool()> done,
                                    std::chrono::milliseconds limit = std::chrono::seconds(60),
                                    std::chrono::milliseconds step = std::chrono::milliseconds(500));

// Runs `task` in virtual time on `clock`, giving loopback I/O a generous moment to come in
// before the clock jumps, so a reply of the fake service is never overtaken by a time limit:
// the clock waits while `service` has a connection to accept or to answer, and 300 ms more
// for what is in flight. Small frames written back to back can wait for a delayed ACK (40 ms
// on Linux): the moment is well above that.
template <typename T>
T run_virtual(testing::ManualClock& clock, testing::FakeSpeechService const& service, asio::awaitable<T> task)
{
    return testing::detail::run(std::move(task), {.limit = 20s, .clock = &clock, .settle = 300ms, .busy = [&service] {
                                                      return service.answering();
                                                  }});
}

}
