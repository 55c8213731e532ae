#include "analytics/tracker.h"

#include <future>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "analytics/delivery.h"
#include "analytics_testing.h"
#include "support/fake_analytics_server.h"
#include "support/fake_api_server.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"

namespace parlavo::analytics {
namespace {

using namespace std::chrono_literals;
using parlavo::testing::FakeAnalyticsServer;
using parlavo::testing::FakeApiServer;
using parlavo::testing::LogCapture;
using parlavo::testing::ManualClock;
using parlavo::testing::RecordedRequest;
using parlavo::testing::ScriptedReply;
using testing::eventually;
using testing::is_uuid_v4;
using testing::names;
using testing::patience;
using testing::quiet_period;

// Travels as "api_key" in the capture bodies; the last test also searches the whole log for it and
// expects no hit.
constexpr std::string_view project_key = "phc_test_project_key_0123456789";
constexpr std::string_view anonymous_route = "/v1/events/anonymous";
// Also a prefix of the anonymous route, so a starts_with test on it matches batches sent to either
// route.
constexpr std::string_view signed_in_route = "/v1/events";

// Reads a batch as the server received it. An event without a name yields "?", so a missing field
// shows up as a failed comparison instead of an exception. The queue's own records go through the
// overload brought in from testing.
std::vector<std::string> names(nlohmann::json const& batch)
{
    std::vector<std::string> result;
    for (auto const& event : batch)
        result.push_back(event.value("event_name", "?"));
    return result;
}

// The range is half open: numbered("event-", 0, 20) gives "event-0" to "event-19".
std::vector<std::string> numbered(std::string const& prefix, int from, int to)
{
    std::vector<std::string> result;
    for (int i = from; i < to; ++i)
        result.push_back(prefix + std::to_string(i));
    return result;
}

// Holds the API's answers to anonymous batches until released (at the latest when it goes
// away), so that a test can queue events while a batch is in flight.
class BatchGate {
public:
    // Takes over the anonymous route alone, so it holds the batches of a tracker that was built
    // without an access token.
    BatchGate(FakeApiServer& api, ScriptedReply reply)
    {
        // A shared future can be copied into the handler and waited on by several requests. Once
        // the promise is set, later requests pass straight through, and the copy keeps the shared
        // state valid after the gate is gone.
        auto released = m_release.get_future().share();
        api.http().handle("POST", std::string(anonymous_route), [released, reply](RecordedRequest const&) {
            released.wait();
            return reply;
        });
    }
    // An ASSERT that leaves the test early still runs this, so no request stays blocked in the
    // handler.
    ~BatchGate() { release(); }
    BatchGate(BatchGate const&) = delete;
    BatchGate& operator=(BatchGate const&) = delete;

    void release()
    {
        // Setting a promise twice throws, and both the test and the destructor call this. The flag
        // is a plain bool because both calls come from the test's thread.
        if (!m_released) {
            m_released = true;
            m_release.set_value();
        }
    }

private:
    std::promise<void> m_release;
    bool m_released = false;
};

// A tracker on a real runtime thread and a manual clock, sending to the loopback API and
// PostHog stand-ins.
class TrackerTest : public ::testing::Test {
protected:
    // A destructor's body runs before the members go, so the tasks settle while the servers, the
    // clock and the log still exist.
    ~TrackerTest() override { testing::quiesce(m_runtime); }

    // The starting point of every tracker here: signed out, no access token and an empty queue.
    // Tests change single fields before handing it over, and the expected bodies repeat these
    // values literally.
    AnalyticsState state() const
    {
        AnalyticsState state;
        state.device_id = "device-1111";
        state.session_id = "session-2222";
        state.app_version = "0.1.0";
        state.platform = "linux";
        state.os_version = "6.1.0-test";
        state.arch = "x86_64";
        state.locale = "pt-BR";
        state.timezone = "-03:00";
        // Batches go to this address. Captures take theirs from the CaptureService, which is why
        // the two can fail independently.
        state.base_url = m_api.base_url();
        // Counts idle time from the moment the state is made, so the session is fresh whatever the
        // clock's starting value.
        state.session_last_activity = m_clock.boot_now();
        state.screen_width = 1920;
        state.screen_height = 1080;
        state.llm_correction_enabled = true;
        return state;
    }

    Tracker tracker(AnalyticsState initial) { return tracker(std::move(initial), capture_service()); }
    Tracker tracker(AnalyticsState initial, CaptureService capture)
    {
        return Tracker(std::move(initial), TrackerLinks{m_runtime.executor(), m_clock, {}, std::move(capture)});
    }
    CaptureService capture_service() const { return {m_posthog.base_url(), std::string(project_key)}; }

    // Returns the capture at this position in order of arrival, which need not be the order of the
    // track calls. It waits until at least index + 1 have come in.
    nlohmann::json capture(std::size_t index)
    {
        EXPECT_TRUE(m_posthog.wait_for_captures(index + 1, patience));
        auto const captures = m_posthog.captures();
        // After a timeout the expectation above has already failed; the null value only keeps the
        // index within bounds.
        return index < captures.size() ? captures[index] : nlohmann::json();
    }

    // Waits for at least this many batches but returns all that have arrived, so callers check the
    // exact size themselves to catch a surplus one.
    std::vector<RecordedRequest> batches(std::size_t count)
    {
        EXPECT_TRUE(eventually([&] { return batch_requests().size() >= count; }));
        return batch_requests();
    }
    std::vector<RecordedRequest> batch_requests()
    {
        std::vector<RecordedRequest> found;
        // Other requests to the API are left out, and the batches keep the order in which the
        // server recorded them.
        for (auto& request : m_api.http().requests())
            if (request.path.starts_with(signed_in_route))
                found.push_back(std::move(request));
        return found;
    }

    FakeApiServer m_api;
    FakeAnalyticsServer m_posthog;
    ManualClock m_clock;
    LogCapture m_log;
    runtime::Runtime m_runtime{1};  // last: its tasks end before the servers and the clock
};

TEST_F(TrackerTest, CaptureCarriesTheStandardPropertiesWithTheCallersOnTop)
{
    auto const t = tracker(state());

    // The caller's "locale" collides with a standard property on purpose: the capture must show
    // "fr-FR", while the queued record keeps "pt-BR" in its own field and "fr-FR" inside its
    // properties.
    t.track("recording_completed", {{"words", 12}, {"locale", "fr-FR"}});

    auto const body = capture(0);
    EXPECT_EQ(body["api_key"], project_key);
    EXPECT_EQ(body["event"], "recording_completed");
    EXPECT_EQ(body["distinct_id"], "device-1111");
    // The manual clock has not been moved yet, so this is its starting time.
    EXPECT_EQ(body["timestamp"], "2025-01-01T00:00:00.000000Z");
    auto properties = body["properties"];
    EXPECT_TRUE(is_uuid_v4(properties["$insert_id"].get<std::string>())) << properties["$insert_id"];
    // The id is random, so its form is checked and it is then removed. What remains is compared as
    // a whole, and an unexpected extra property fails the test too.
    properties.erase("$insert_id");
    EXPECT_EQ(properties, (nlohmann::json{
                              {"$session_id", "session-2222"},
                              {"$lib", "parlavo-desktop"},
                              {"$lib_version", "0.1.0"},
                              {"$os", "Linux"},
                              {"$os_version", "6.1.0-test"},
                              {"$device_type", "Desktop"},
                              {"$screen_height", 1080},
                              {"$screen_width", 1920},
                              {"locale", "fr-FR"},
                              {"timezone", "-03:00"},
                              {"arch", "x86_64"},
                              {"auth_mode", "proxy"},
                              {"llm_correction_enabled", true},
                              {"words", 12},
                          }));

    // The queued record keeps the state's locale and the caller's properties as given.
    auto const queue = t.state_for_testing().queue;
    ASSERT_EQ(queue.size(), 1u);
    // Comparing the text rather than parsed JSON also fixes the order of the fields and the
    // explicit null user. Inside "properties" the keys come out sorted, "locale" before "words",
    // because nlohmann::json keeps objects ordered by key.
    std::string text;
    queue[0].write_json(text);
    EXPECT_EQ(text, R"({"event_name":"recording_completed","product":"desktop","user_id":null,)"
                    R"("anonymous_id":"device-1111","session_id":"session-2222","platform":"linux",)"
                    R"("app_version":"0.1.0","locale":"pt-BR","properties":{"locale":"fr-FR","words":12}})");
}

TEST_F(TrackerTest, PropertiesThatAreNotAnObjectAddNothingToTheCaptureButAreQueuedAsGiven)
{
    nlohmann::json const givens[] = {nullptr, nlohmann::json::array({1, "two"}), "text", 7};
    auto const t = tracker(state());
    for (std::size_t i = 0; i < std::size(givens); ++i) {
        SCOPED_TRACE(givens[i].dump());
        t.track("settings_changed", givens[i]);

        // One event is tracked per turn and the turn waits for its capture, so position i belongs
        // to this value.
        auto properties = capture(i)["properties"];
        // The 13 standard properties plus "$insert_id"; the given value adds none.
        EXPECT_EQ(properties.size(), 14u) << properties;
        EXPECT_EQ(properties["locale"], "pt-BR");
        // Four events stay below the batch size, so nothing has left the queue and the last entry
        // is this one.
        EXPECT_EQ(t.state_for_testing().queue.back().properties, givens[i]);
    }
}

TEST_F(TrackerTest, AccountChangesReachTheNextEvents)
{
    auto const t = tracker(state());

    t.track("before", nlohmann::json::object());
    t.set_user_id("user-42");
    t.set_account_properties("proxy", false);
    t.track("signed_in", nlohmann::json::object());
    // Signing out makes the captures fall back to the device id as "distinct_id".
    t.set_user_id(std::nullopt);
    t.track("signed_out", nlohmann::json::object());

    auto const before = capture(0);
    auto const signed_in = capture(1);
    auto const signed_out = capture(2);
    // Captures may arrive in any order; match them by name.
    std::map<std::string, nlohmann::json> by_name;
    for (auto const& body : {before, signed_in, signed_out})
        by_name[body["event"]] = body;
    EXPECT_EQ(by_name["before"]["distinct_id"], "device-1111");
    EXPECT_EQ(by_name["before"]["properties"]["llm_correction_enabled"], true);
    EXPECT_EQ(by_name["signed_in"]["distinct_id"], "user-42");
    EXPECT_EQ(by_name["signed_in"]["properties"]["llm_correction_enabled"], false);
    EXPECT_EQ(by_name["signed_out"]["distinct_id"], "device-1111");

    auto const queue = t.state_for_testing().queue;
    // Unlike the captures, the queue keeps the order of the calls, so it can be checked by
    // position.
    ASSERT_EQ(queue.size(), 3u);
    EXPECT_EQ(queue[0].user_id, std::nullopt);
    EXPECT_EQ(queue[1].user_id, "user-42");
    EXPECT_EQ(queue[2].user_id, std::nullopt);
    // The device id stays on the queued events even while a user is signed in; the user id is
    // added beside it.
    for (auto const& event : queue)
        EXPECT_EQ(event.anonymous_id, "device-1111");
}

TEST_F(TrackerTest, IdentifyTellsPostHogWhoTheUserIsAndQueuesNothing)
{
    auto const t = tracker(state());
    t.set_user_id("user-42");

    t.identify({{"email", "ana@example.com"}});

    // The whole body is compared, so an identify must carry neither an insert id nor the standard
    // properties. "$anon_distinct_id" names the device whose earlier events belong to this user.
    EXPECT_EQ(capture(0),
              (nlohmann::json{
                  {"api_key", project_key},
                  {"event", "$identify"},
                  {"distinct_id", "user-42"},
                  {"properties", {{"$set", {{"email", "ana@example.com"}}}, {"$anon_distinct_id", "device-1111"}}},
                  {"timestamp", "2025-01-01T00:00:00.000000Z"},
              }));
    EXPECT_TRUE(t.state_for_testing().queue.empty());
}

TEST_F(TrackerTest, TheTwentiethQueuedEventFlushesTheWholeQueueInOneBatch)
{
    auto const t = tracker(state());
    for (int i = 0; i < 19; ++i)
        t.track("event-" + std::to_string(i), {{"n", i}});
    // One below the batch size: nothing may have been sent yet.
    EXPECT_EQ(t.state_for_testing().queue.size(), 19u);

    t.track("event-19", {{"n", 19}});

    // Read without waiting: track() takes the events out of the queue before it returns, not when
    // the server answers.
    EXPECT_TRUE(t.state_for_testing().queue.empty());
    auto const sent = batches(1);
    // Guards against the twenty events being split over several batches, since batches(1) would
    // return those as well.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(names(sent[0].json()), numbered("event-", 0, 20));
    EXPECT_EQ(sent[0].json()[19]["properties"], (nlohmann::json{{"n", 19}}));
    EXPECT_FALSE(m_log.contains(devlog::Level::Warn, "Analytics"));
    // The line is written once the batch has been dealt with, which can be later than the server's
    // record of the request, so the test polls for it.
    EXPECT_TRUE(eventually([&] { return m_log.contains(devlog::Level::Debug, "Analytics: flushed 20 events to PG"); }));
}

TEST_F(TrackerTest, BatchesGoToTheRouteChosenByTheTokenHeldAtStartUp)
{
    struct Case {
        std::string_view name;
        std::optional<std::string> access_token;
        std::string_view route;
        std::optional<std::string> authorization;
    };
    // The second row is the telling one: its event carries a user id, yet it goes to the anonymous
    // route without an Authorization header.
    Case const cases[] = {
        {"signed in at start-up", "token-abc", signed_in_route, "Bearer token-abc"},
        {"signed out at start-up, signed in since", std::nullopt, anonymous_route, std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The server is shared by both cases; without this, batches(1) would be satisfied by the
        // previous case's request.
        m_api.http().clear_requests();
        auto initial = state();
        initial.access_token = c.access_token;
        auto const t = tracker(std::move(initial));
        // Signing in later changes who the events are about, never where they go.
        t.set_user_id("user-42");
        t.track("dictation", {{"words", 3}});

        // A single event is far from the batch size, so it has to be flushed by hand.
        t.flush();

        auto const sent = batches(1);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].method, "POST");
        EXPECT_EQ(sent[0].path, c.route);
        EXPECT_EQ(sent[0].header("Authorization"), c.authorization);
        EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
        ASSERT_TRUE(sent[0].json().is_array());
        EXPECT_EQ(sent[0].json()[0]["user_id"], "user-42");
    }
}

TEST_F(TrackerTest, AFlushWithNothingQueuedSendsNothing)
{
    auto const t = tracker(state());

    // The queue is empty here and again at the last flush; of the three calls only the middle one
    // has something to send.
    t.flush();
    t.track("only", nlohmann::json::object());
    t.flush();
    t.flush();

    EXPECT_EQ(batches(1).size(), 1u);
    // Absence can only be observed for a while: the wait for a second request has to run out.
    EXPECT_FALSE(m_api.http().wait_for_requests(2, quiet_period));
}

TEST_F(TrackerTest, AFailedBatchGoesBackInFrontOfWhatWasQueuedMeanwhile)
{
    struct Case {
        std::string_view name;
        ScriptedReply reply;
        std::string_view warning;
    };
    // The third case gets no status at all, so its warning is matched by its beginning; the rest
    // depends on the transport error.
    Case const cases[] = {
        {"error status", ScriptedReply::text(500, "boom"), "Analytics: PG flush returned 500 Internal Server Error"},
        {"unauthorized", ScriptedReply::text(401), "Analytics: PG flush returned 401 Unauthorized"},
        {"connection closed", ScriptedReply::close(), "Analytics: PG flush failed: "},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Otherwise the wait for one request below would return at once on the previous case's
        // batch, before this one is in flight.
        m_api.http().clear_requests();
        BatchGate gate(m_api, c.reply);
        auto const t = tracker(state());
        t.track("a", nlohmann::json::object());
        t.track("b", nlohmann::json::object());
        t.flush();
        // From here "a" and "b" are out of the queue and held at the gate, so "c" is queued alone
        // behind a batch in flight.
        ASSERT_TRUE(m_api.http().wait_for_requests(1, patience));
        t.track("c", nlohmann::json::object());

        gate.release();

        // The failed events return on the runtime's thread after the reply, so the size goes from
        // 1 to 3 at some later moment.
        EXPECT_TRUE(eventually([&] { return t.state_for_testing().queue.size() == 3; }));
        EXPECT_EQ(names(t.state_for_testing().queue), (std::vector<std::string>{"a", "b", "c"}));
        // The log is kept across the cases, but each warning has its own text, so an earlier case
        // cannot satisfy a later one.
        EXPECT_TRUE(eventually([&] { return m_log.contains(devlog::Level::Warn, c.warning); }));
    }
}

TEST_F(TrackerTest, APutBackKeepsTheOldestTwoHundredEvents)
{
    BatchGate gate(m_api, ScriptedReply::text(503));
    auto initial = state();
    // Placed in the initial state rather than tracked, since tracking this many would set off a
    // flush at every twentieth event.
    for (auto const& name : numbered("old-", 0, 190))
        initial.queue.push_back({.event_name = name, .anonymous_id = "device-1111", .properties = nullptr});
    auto const t = tracker(std::move(initial));
    t.flush();
    ASSERT_TRUE(m_api.http().wait_for_requests(1, patience));
    // Fifteen stay below the batch size, so no second batch starts while the first is held.
    for (auto const& name : numbered("new-", 0, 15))
        t.track(name, nlohmann::json::object());

    gate.release();

    EXPECT_TRUE(eventually([&] { return t.state_for_testing().queue.size() == 200; }));
    // Putting back 190 in front of 15 makes 205, five over the limit. The newest are dropped,
    // "new-10" to "new-14", and ten of the new ones remain.
    auto expected = numbered("old-", 0, 190);
    for (auto const& name : numbered("new-", 0, 10))
        expected.push_back(name);
    EXPECT_EQ(names(t.state_for_testing().queue), expected);
}

TEST_F(TrackerTest, TheLoopFlushesEveryThirtySecondsFromItsStart)
{
    auto const t = tracker(state());
    t.start_flush_loop();
    t.track("first", nlohmann::json::object());
    // The clock may only be moved once the loop is asleep on it; moved earlier, the time would
    // pass before the sleep began and the flush would come later than expected.
    ASSERT_TRUE(eventually([&] { return m_clock.sleepers() == 1; }));

    m_clock.advance(29s);
    // Gives the runtime a turn, so a flush that came too early would have emptied the queue by the
    // next check.
    testing::round_trip(m_runtime);
    EXPECT_EQ(t.state_for_testing().queue.size(), 1u);

    m_clock.advance(1s);
    EXPECT_EQ(names(batches(1)[0].json()), std::vector<std::string>{"first"});

    t.track("second", nlohmann::json::object());
    // The loop has to be back in its sleep before the next interval is let pass.
    ASSERT_TRUE(eventually([&] { return m_clock.sleepers() == 1; }));
    m_clock.advance(30s);
    auto const sent = batches(2);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(names(sent[1].json()), std::vector<std::string>{"second"});
    // 29 + 1 + 30 seconds: the second flush comes one full interval after the first.
    EXPECT_EQ(m_clock.elapsed(), 60s);
}

TEST_F(TrackerTest, SessionRotatesAfterMoreThanThirtyIdleMinutesOfEventsOrIdentifies)
{
    constexpr std::string_view rotated_log = "Analytics: session rotated (30min timeout)";
    auto const t = tracker(state());

    // Exactly 30 minutes is not yet too long; the session rotates only beyond 1800 seconds.
    m_clock.advance(1800s);
    t.track("kept", nlohmann::json::object());
    EXPECT_EQ(t.state_for_testing().session_id, "session-2222");
    EXPECT_EQ(m_log.count(rotated_log), 0u);

    // The account setters are not activity: 1801 s after "kept", identify starts a new session.
    m_clock.advance(1000s);
    t.set_user_id("user-1");
    t.set_account_properties("proxy", true);
    m_clock.advance(801s);
    // 1000 + 801 seconds have passed since "kept". Had the setters counted as activity, only 801
    // would have and the session would have stayed.
    t.identify(nlohmann::json::object());
    auto const rotated = t.state_for_testing().session_id;
    EXPECT_NE(rotated, "session-2222");
    EXPECT_TRUE(is_uuid_v4(rotated)) << rotated;
    EXPECT_TRUE(m_log.contains(devlog::Level::Info, rotated_log));

    // Idle time counts in whole seconds.
    m_clock.advance(1801s - 1ms);
    // 1800.999 seconds since the identify count as 1800, which is not more than the limit, so the
    // new session goes on.
    t.track("still", nlohmann::json::object());

    auto const queue = t.state_for_testing().queue;
    // The identify rotated the session but left no record, so just the two tracked events are
    // here.
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue[0].session_id, "session-2222");
    EXPECT_EQ(queue[1].session_id, rotated);
    EXPECT_EQ(m_log.count(rotated_log), 1u);
}

TEST_F(TrackerTest, TimeTheMachineSleptCountsAsIdle)
{
    auto const t = tracker(state());
    m_clock.advance(600s);
    t.track("before", nlohmann::json::object());
    // 1800 seconds asleep and one awake make 1801 since "before". A clock that stops during sleep
    // would have seen a single idle second and kept the session.
    m_clock.suspend(1800s);
    m_clock.advance(1s);
    t.track("after", nlohmann::json::object());

    auto const queue = t.state_for_testing().queue;
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue[0].session_id, "session-2222");
    EXPECT_NE(queue[1].session_id, "session-2222");
}

TEST_F(TrackerTest, AnUnreachablePostHogNeitherLogsNorHoldsUpBatches)
{
    // Nothing listens on port 1 of the loopback address.
    auto const t = tracker(state(), CaptureService{"http://127.0.0.1:1", std::string(project_key)});

    t.track("a", nlohmann::json::object());
    t.identify({{"email", "ana@example.com"}});
    t.flush();

    // The batch arrives although the captures before it had no server to reach.
    EXPECT_EQ(names(batches(1)[0].json()), std::vector<std::string>{"a"});
    // Lets the failed captures finish first, so that whatever they log is in the records read
    // below.
    testing::quiesce(m_runtime);
    for (auto const& record : m_log.records()) {
        // Holds for records of any target, since a failing HTTP request could be logged elsewhere
        // with its contents.
        EXPECT_EQ(record.message.find(project_key), std::string::npos) << record.message;
        if (record.target == "parlavo_lib::analytics") {
            EXPECT_EQ(record.level, devlog::Level::Debug) << record.message;
        }
    }
}

}
}
