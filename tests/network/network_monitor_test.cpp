/*
 * Tests the default options of the network monitor and then its loop, which runs on a real runtime
 * thread while the test controls its clock. The two sides take turns: the test waits until the
 * loop sleeps, moves time forward, waits for the request and then waits for the next sleep.
 * Without the last wait, the flag and events could be read while the check is still being handled.
 */
#include "network/network_monitor.h"

#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "backend/endpoint.h"
#include "deployment/values.h"
#include "runtime/runtime.h"
#include "support/fake_api_server.h"
#include "support/manual_clock.h"
#include "support/recording_event_sink.h"

namespace parlavo::network {
namespace {

using namespace std::chrono_literals;
using testing::FakeApiServer;
using testing::ManualClock;
using testing::RecordingEventSink;

// Polls in real time, because the awaited state changes on another thread. After five seconds it
// returns false, so a stuck loop fails the test instead of hanging it.
bool eventually(std::function<bool()> const& condition)
{
    auto const deadline = std::chrono::steady_clock::now() + 5s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(MonitorOptions, ChecksTheBuiltInHostEveryTenSeconds)
{
    auto const options = MonitorOptions::from({});

    EXPECT_EQ(options.health_url, backend::endpoint_url(deployment::api_base_url(), "/health"));
    EXPECT_EQ(options.check_interval, 10s);
    EXPECT_EQ(options.check_timeout, 5s);
}

// The task on the runtime thread, its time moved by the test: each step lets exactly one
// check happen.
class MonitorLoop : public ::testing::Test {
protected:
    MonitorLoop()
    {
        m_runtime.spawn(run_network_monitor(m_events, m_monitor,
                                            {.health_url = m_api.base_url() + "/health",
                                             .check_interval = 10s,
                                             .check_timeout = 2s,
                                             .clock = &m_clock}),
                        "network monitor");
    }

    bool sleeping()
    {
        // One sleeper means the loop has finished its work and waits for the next interval;
        // advancing earlier could move time in the middle of a check.
        return eventually([this] { return m_clock.sleepers() == 1; });
    }

    // Moves to the next check and waits until it has been answered and the task sleeps again.
    void check()
    {
        // A failed ASSERT leaves only this helper, and the calling test carries on with its next
        // line.
        ASSERT_TRUE(sleeping());
        // Taken before time moves. A later reading could already include the new request, and the
        // wait would then ask for one more than is coming.
        auto const before = m_api.http().request_count();
        m_clock.advance(10s);
        ASSERT_TRUE(m_api.http().wait_for_requests(before + 1, 5s));
        ASSERT_TRUE(sleeping());
    }

    FakeApiServer m_api;
    ManualClock m_clock;
    RecordingEventSink m_events;
    NetworkMonitor m_monitor;
    runtime::Runtime m_runtime{1};  // last: stopped before what its task uses
};

TEST_F(MonitorLoop, FirstCheckComesAfterOneIntervalAndChecksDoNotOverlap)
{
    ASSERT_TRUE(sleeping());
    // One millisecond short of the interval. The 50 ms afterwards are real time, giving a
    // premature request the chance to show up.
    m_clock.advance(9'999ms);
    EXPECT_FALSE(m_api.http().wait_for_requests(1, 50ms));

    m_clock.advance(1ms);
    ASSERT_TRUE(m_api.http().wait_for_requests(1, 5s));
    ASSERT_TRUE(sleeping());
    EXPECT_EQ(m_clock.elapsed(), 10s);

    check();
    check();
    EXPECT_EQ(m_api.http().request_count(), 3u);
    EXPECT_TRUE(m_events.events().empty());
    EXPECT_TRUE(m_monitor.is_online());
}

TEST_F(MonitorLoop, GoesOfflineAndComesBackWithOneEventEach)
{
    // The copy is made before anything changes and still sees each later change, so copies of a
    // monitor must share one flag.
    NetworkMonitor const reader = m_monitor;
    m_api.set_healthy(false);
    check();
    // One failure is not enough; the next check is the second in a row and switches the flag. The
    // third adds no event, which the full list at the end confirms.
    EXPECT_TRUE(reader.is_online());
    check();
    EXPECT_FALSE(reader.is_online());
    check();

    m_api.set_healthy(true);
    check();
    EXPECT_TRUE(reader.is_online());
    check();

    EXPECT_EQ(m_events.events(), (std::vector<testing::EmittedEvent>{
                                     {std::nullopt, "network-status-changed", {{"online", false}}},
                                     {std::nullopt, "network-status-changed", {{"online", true}}},
                                     {std::nullopt, "network-reconnected", nullptr},
                                 }));
}

}
}
