/*
 * Drives the health check one call at a time against a scripted server and compares the online
 * flag, the emitted events and the log lines. A single failed check has no visible effect, the
 * second in a row turns the flag off, and one success turns it on again. Events and log lines
 * accompany only a change of the flag, never a repeated result. The failure count lives in the
 * watch, so it carries over from one call to the next.
 */
#include "network/health_watch.h"

#include <gtest/gtest.h>

#include "support/fake_api_server.h"
#include "support/log_capture.h"
#include "support/recording_event_sink.h"
#include "support/run_awaitable.h"

namespace parlavo::network {
namespace {

using namespace std::chrono_literals;
using testing::EmittedEvent;
using testing::FakeApiServer;
using testing::LogCapture;
using testing::RecordingEventSink;
using testing::ScriptedReply;

EmittedEvent status_changed(bool online) { return {std::nullopt, "network-status-changed", {{"online", online}}}; }

EmittedEvent const reconnected{std::nullopt, "network-reconnected", nullptr};

ScriptedReply healthy(int status = 200) { return ScriptedReply::text(status); }

ScriptedReply unhealthy(int status = 503) { return ScriptedReply::text(status, "down"); }

// Everything one case needs. The watch is built from the sink, the monitor and the server's
// address, so it is declared after them and destroyed before them. The short limit of 300 ms keeps
// a reply that never comes from holding up the run.
struct Checks {
    FakeApiServer api;
    RecordingEventSink events;
    LogCapture log;
    NetworkMonitor monitor;
    HealthWatch watch{events, monitor, api.base_url() + "/health", 300ms};

    void run(std::vector<ScriptedReply> replies)
    {
        // Read before the vector is moved away; taking the size afterwards could make the loop run
        // no checks at all.
        auto const count = replies.size();
        api.http().script("HEAD", "/health", std::move(replies));
        for (std::size_t i = 0; i < count; ++i)
            testing::run_awaitable(watch.check_once());
    }
};

TEST(HealthWatch, FollowsTheChecksWithTheFlagAndTheEvents)
{
    struct Case {
        std::string_view name;
        std::vector<ScriptedReply> replies;
        bool online;
        std::vector<EmittedEvent> events;
    };
    // In the last case the first two failures go offline, the third is silent, the first success
    // brings both return events and the second success is silent. The closing failure is number
    // one of a new count, so the case ends online. Status 204 passes while 301 and 404 fail, so
    // having an answer is not enough.
    Case const cases[] = {
        {"one failure changes nothing visible", {unhealthy()}, true, {}},
        {"two failures go offline", {unhealthy(), unhealthy()}, false, {status_changed(false)}},
        {"further failures are silent",
         {unhealthy(), unhealthy(), unhealthy(), unhealthy()},
         false,
         {status_changed(false)}},
        {"a success in between resets the count", {unhealthy(), healthy(), unhealthy()}, true, {}},
        {"not found is a failure", {unhealthy(404), unhealthy(404)}, false, {status_changed(false)}},
        {"a redirect is a failure", {unhealthy(301), unhealthy(301)}, false, {status_changed(false)}},
        {"no content is a success",
         {unhealthy(), unhealthy(), healthy(204)},
         true,
         {status_changed(false), status_changed(true), reconnected}},
        {"no answer is a failure", {ScriptedReply::close(), ScriptedReply::never()}, false, {status_changed(false)}},
        {"offline and back once each",
         {unhealthy(), unhealthy(), unhealthy(), healthy(), healthy(), unhealthy()},
         true,
         {status_changed(false), status_changed(true), reconnected}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so no failure count, event or log line carries over.
        Checks checks;

        checks.run(c.replies);

        EXPECT_EQ(checks.monitor.is_online(), c.online);
        EXPECT_EQ(checks.events.events(), c.events);
        // The expected log counts are derived from the expected events: one offline line for each
        // change to false and one return line for each reconnect. Repeated failures must therefore
        // stay out of the log too.
        auto const went_offline = std::count(c.events.begin(), c.events.end(), status_changed(false));
        auto const came_back = std::count(c.events.begin(), c.events.end(), reconnected);
        EXPECT_EQ(checks.log.count("Network: offline (2 consecutive failures)"),
                  static_cast<std::size_t>(went_offline));
        EXPECT_EQ(checks.log.count("Network: back online"), static_cast<std::size_t>(came_back));
        // A loaded server may read a request only after the check has given up on it.
        EXPECT_TRUE(checks.api.http().wait_for_requests(c.replies.size(), 5s));
        // The wait above is met once enough requests have arrived; the equality also catches a
        // check that sent more than one.
        EXPECT_EQ(checks.api.http().request_count(), c.replies.size());
    }
}

TEST(HealthWatch, SendsABareHeadRequest)
{
    Checks checks;

    checks.run({healthy()});

    auto const sent = checks.api.http().requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "HEAD");
    EXPECT_EQ(sent[0].target, "/health");
    // The health check must carry no credentials.
    EXPECT_FALSE(sent[0].has_header("Authorization"));
    EXPECT_EQ(checks.watch.consecutive_failures(), 0u);
}

TEST(HealthWatch, AWindowThatCannotBeReachedDoesNotStopTheChanges)
{
    Checks checks;
    // Emitting now fails, yet the sink still records each attempt, as the final comparison shows.
    // A failed first event must neither undo the flag nor keep the reconnect event from following
    // it.
    checks.events.fail_with("window gone");

    checks.run({unhealthy(), unhealthy()});
    EXPECT_FALSE(checks.monitor.is_online());

    checks.run({healthy()});
    EXPECT_TRUE(checks.monitor.is_online());
    EXPECT_EQ(checks.events.events(), (std::vector{status_changed(false), status_changed(true), reconnected}));
}

}
}
