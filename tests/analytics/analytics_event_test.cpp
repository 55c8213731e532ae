/*
 * Checks the text that analytics events are sent as and the two helpers delivery relies on:
 * putting a failed batch back into the queue and writing timestamps. Expected JSON is compared
 * character by character, so key order, spacing and null handling are all part of what is fixed
 * here. The queue cases use numbered event names, which show where each event came from and how
 * old it is.
 */
#include "analytics/analytics_event.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analytics/delivery.h"
#include "analytics_testing.h"

namespace parlavo::analytics {
namespace {

using testing::names;

// Fills all but the user id, which stays null in the output unless a test sets it.
AnalyticsEvent event_named(std::string name)
{
    return {.event_name = std::move(name),
            .anonymous_id = "dev",
            .session_id = "ses",
            .platform = "linux",
            .app_version = "0.1.0",
            .locale = "en",
            .properties = nlohmann::json::object()};
}

// events_named("f", 3) gives f0, f1, f2, oldest first.
std::vector<AnalyticsEvent> events_named(std::string const& prefix, int count)
{
    std::vector<AnalyticsEvent> events;
    for (int i = 0; i < count; ++i)
        events.push_back(event_named(prefix + std::to_string(i)));
    return events;
}

TEST(AnalyticsEvent, WritesItsKeysInDeclarationOrderWithTheCallersPropertiesAsGiven)
{
    // The byte 0xff is not valid UTF-8 and must come out as U+FFFD (EF BF BD) instead of making
    // the write fail. The event's own keys keep a fixed order, while those inside the properties
    // come out sorted, as nlohmann's default object stores them: app, nested, words.
    AnalyticsEvent event{
        .event_name = "recording_completed",
        .user_id = std::nullopt,
        .anonymous_id = "device-1",
        .session_id = "session-1",
        .platform = "linux",
        .app_version = "0.1.0",
        .locale = "pt-BR",
        .properties = {{"words", 12}, {"app", "edit\xff"}, {"nested", {{"b", 1}, {"a", nullptr}}}},
    };
    std::string out;
    event.write_json(out);
    EXPECT_EQ(out,
              R"({"event_name":"recording_completed","product":"desktop","user_id":null,"anonymous_id":"device-1",)"
              R"("session_id":"session-1","platform":"linux","app_version":"0.1.0","locale":"pt-BR",)"
              R"("properties":{"app":"edit)"
              "\xEF\xBF\xBD"
              R"(","nested":{"a":null,"b":1},"words":12}})");
}

TEST(AnalyticsEvent, BatchIsACompactArrayInQueueOrder)
{
    auto first = event_named("a");
    first.user_id = "user-9";
    // Properties need not be an object: null and an array are written as they are.
    first.properties = nullptr;
    auto second = event_named("b");
    second.properties = nlohmann::json::array({1, "x"});

    EXPECT_EQ(write_batch({}), "[]");
    EXPECT_EQ(write_batch({first, second}),
              R"([{"event_name":"a","product":"desktop","user_id":"user-9","anonymous_id":"dev","session_id":"ses",)"
              R"("platform":"linux","app_version":"0.1.0","locale":"en","properties":null},)"
              R"({"event_name":"b","product":"desktop","user_id":null,"anonymous_id":"dev","session_id":"ses",)"
              R"("platform":"linux","app_version":"0.1.0","locale":"en","properties":[1,"x"]}])");
}

TEST(RequeueFailedBatch, PutsTheBatchFirstAndKeepsTheOldestTwoHundred)
{
    struct Case {
        std::string_view name;
        int failed;
        int queued_since;
        std::vector<std::string> head;  // the first names of the result
        std::size_t size;
        std::string last;
    };
    // The limit of 200 cuts from the newest end. With 190 failed and 15 new events, 205 become 200
    // and n10 to n14 go, leaving n9 last. With 205 failed, the batch alone fills the queue, so
    // f200 to f204 and all three new events go.
    Case const cases[] = {
        {.name = "nothing new", .failed = 3, .queued_since = 0, .head = {"f0", "f1", "f2"}, .size = 3, .last = "f2"},
        {.name = "batch before newer events",
         .failed = 2,
         .queued_since = 2,
         .head = {"f0", "f1", "n0", "n1"},
         .size = 4,
         .last = "n1"},
        {.name = "190 failed and 15 new keep the 10 oldest new",
         .failed = 190,
         .queued_since = 15,
         .head = {"f0", "f1"},
         .size = 200,
         .last = "n9"},
        {.name = "exactly 200 stay", .failed = 199, .queued_since = 1, .head = {"f0"}, .size = 200, .last = "n0"},
        {.name = "an oversized batch is cut too",
         .failed = 205,
         .queued_since = 3,
         .head = {"f0"},
         .size = 200,
         .last = "f199"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const queue = requeue_failed_batch(events_named("f", c.failed), events_named("n", c.queued_since));
        auto const result = names(queue);
        // Must stop the test on a mismatch, since the next check builds a range of head.size()
        // names from the result.
        ASSERT_EQ(result.size(), c.size);
        EXPECT_EQ(std::vector<std::string>(result.begin(), result.begin() + static_cast<std::ptrdiff_t>(c.head.size())),
                  c.head);
        EXPECT_EQ(result.back(), c.last);
    }
}

TEST(Rfc3339Utc, WritesMicrosecondsInUtc)
{
    using namespace std::chrono;
    EXPECT_EQ(rfc3339_utc(system_clock::time_point{}), "1970-01-01T00:00:00.000000Z");
    EXPECT_EQ(rfc3339_utc(sys_days(year(2025) / 1 / 1) + hours(23) + minutes(59) + seconds(59) + microseconds(123456)),
              "2025-01-01T23:59:59.123456Z");
    // A time before 1970 has a negative count, here -3599.5 seconds. It must be rounded down to
    // the whole second, -3600, for the fraction to read .500000; cutting toward zero would land on
    // 23:00:01.
    EXPECT_EQ(rfc3339_utc(sys_days(year(1969) / 12 / 31) + hours(23) + milliseconds(500)),
              "1969-12-31T23:00:00.500000Z");
}

}
}
