/*
 * Checks how the credential manager fetches, caches and retries the speech credential, using a
 * loopback API and virtual time. A get either returns the cached value or sends a request, and
 * tests change the server's credential between calls so that the answer itself tells which
 * happened. A cached entry serves only the session token it was fetched with, for 3000 s including
 * suspended time, and until it is invalidated. A failed fetch is tried once more after 2 s. The
 * number of requests and the log lines confirm the path taken.
 */
#include "auth/credentials.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "auth/timings.h"
#include "support/fake_api_server.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/run_awaitable.h"

namespace parlavo::auth {
namespace {

using namespace std::chrono_literals;
using testing::FakeApiServer;
using testing::LogCapture;
using testing::ManualClock;
using testing::ScriptedReply;

constexpr std::string_view bearer_token = "access-token-7f3a";

// Counting by target keeps records from other modules, such as the HTTP side, out of exact counts.
std::size_t records_of_this_module(LogCapture const& log)
{
    auto const records = log.records();
    return static_cast<std::size_t>(std::count_if(records.begin(), records.end(), [](auto const& record) {
        return record.target == "parlavo_lib::auth::credentials";
    }));
}

// The prefix keeps a successful but empty credential, which reads `credential ` here, apart from
// an error text.
std::string outcome(Result<std::string> const& result)
{
    return result.has_value() ? "credential " + *result : result.error().to_string();
}

// A manager on virtual time against the loopback API, so a 3000 s window or a 2 s retry
// pause costs nothing and is exact.
class CredentialManagerTest : public ::testing::Test {
protected:
    explicit CredentialManagerTest(auth::Timings timings = {})
        : m_manager(timings, m_clock)
    {
    }

    // Running on the manual clock lets the retry pause pass in virtual time; the request itself
    // still goes to the loopback server.
    std::string get(std::string base_url, std::string token = std::string(bearer_token))
    {
        return outcome(
            testing::run_awaitable(m_clock, m_manager.get_credential(std::move(base_url), std::move(token))));
    }
    std::string get() { return get(m_api.base_url()); }
    void invalidate() { testing::run_awaitable(m_clock, m_manager.invalidate()); }
    // The count is taken at the server, so an answer from the cache leaves it unchanged.
    std::size_t requests() { return m_api.http().requests_to("/v1/credentials").size(); }

    FakeApiServer m_api;
    ManualClock m_clock;
    LogCapture m_log;
    // The manager is declared after the clock it is built with, so the clock is constructed first
    // and destroyed last.
    CredentialManager m_manager;
};

TEST_F(CredentialManagerTest, FetchesWithTheBearerTokenFromTheBaseWithoutTrailingSlashes)
{
    m_api.set_credential("stt-secret-91", 3600);

    // All three slashes are cut before the path is added; otherwise the target below would start
    // with more than one.
    EXPECT_EQ(get(m_api.base_url() + "///"), "credential stt-secret-91");

    auto const sent = m_api.http().requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "GET");
    EXPECT_EQ(sent[0].target, "/v1/credentials");
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + std::string(bearer_token));
    EXPECT_TRUE(sent[0].body.empty());
    EXPECT_TRUE(
        m_log.contains(devlog::Level::Info, "Fetching STT credential from " + m_api.base_url() + "/v1/credentials"));
    EXPECT_TRUE(m_log.contains(devlog::Level::Info, "Got STT credential (expires_in: 3600s)"));
    for (auto const& record : m_log.records()) {
        EXPECT_EQ(record.message.find("stt-secret-91"), std::string::npos) << record.message;
        EXPECT_EQ(record.message.find(bearer_token), std::string::npos) << record.message;
    }
}

TEST_F(CredentialManagerTest, HandsOutTheCachedCredentialForTheWholeWindow)
{
    // The lifetime the backend reports does not shorten the window.
    m_api.set_credential("first", 60);
    EXPECT_EQ(get(), "credential first");
    m_api.set_credential("second", 60);

    // The window's end is exclusive: at 2999.9 s the entry is still served, and 100 ms later, at
    // exactly 3000 s, it is fetched again.
    m_clock.advance(2999'900ms);
    EXPECT_EQ(get(), "credential first");
    EXPECT_EQ(requests(), 1u);
    EXPECT_FALSE(m_log.contains("Credential expired, refreshing..."));

    m_clock.advance(100ms);
    EXPECT_EQ(get(), "credential second");
    EXPECT_EQ(requests(), 2u);
    EXPECT_EQ(m_log.count("Credential expired, refreshing..."), 1u);
    auto const records = m_log.records();
    auto const expired = std::find_if(records.begin(), records.end(),
                                      [](auto const& r) { return r.message == "Credential expired, refreshing..."; });
    ASSERT_NE(expired, records.end());
    ASSERT_NE(std::next(expired), records.end());
    // The expiry is logged directly before the fetch it causes, with no record in between.
    EXPECT_TRUE(std::next(expired)->message.starts_with("Fetching STT credential from "));
}

TEST_F(CredentialManagerTest, TimeTheMachineSleptCountsIntoTheWindow)
{
    m_api.set_credential("first", 3600);
    EXPECT_EQ(get(), "credential first");
    m_api.set_credential("second", 3600);

    m_clock.advance(1000s);
    // Awake time alone is 1000 s and would leave the entry valid. With the suspend it comes to
    // 3000 s, the end of the window.
    m_clock.suspend(2000s);
    EXPECT_EQ(get(), "credential second");
    EXPECT_EQ(requests(), 2u);
}

TEST_F(CredentialManagerTest, AnEmptyTokenIsRefusedWhateverTheCacheHolds)
{
    // The cache is filled first, so the refusal below cannot be put down to an empty cache.
    EXPECT_EQ(get(), "credential stt-test-credential");
    auto const logged = m_log.records().size();

    EXPECT_EQ(get(m_api.base_url(), ""), "Transcription error: Not authenticated");
    EXPECT_EQ(requests(), 1u);
    // The unchanged record count shows that an empty token is turned away before anything is
    // logged or sent.
    EXPECT_EQ(m_log.records().size(), logged);
}

TEST_F(CredentialManagerTest, AnotherSessionNeverGetsTheCachedCredential)
{
    // As after a fetch that finished after a sign-out, then a sign-in to another account.
    m_api.set_credential("first-account");
    EXPECT_EQ(get(m_api.base_url(), "token-of-first"), "credential first-account");
    m_api.set_credential("second-account");

    EXPECT_EQ(get(m_api.base_url(), "token-of-second"), "credential second-account");
    // The third read is served from the cache, since the fetch for the second token replaced the
    // entry; that leaves two requests in all.
    EXPECT_EQ(get(m_api.base_url(), "token-of-second"), "credential second-account");

    auto const sent = m_api.http().requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].header("Authorization"), "Bearer token-of-second");
    // Both tokens share this prefix, so one search covers them.
    EXPECT_FALSE(m_log.contains("token-of-"));
}

TEST_F(CredentialManagerTest, AnEmptyCachedCredentialIsFetchedAgain)
{
    m_api.set_credential("");
    // The empty value is returned as a success but does not count as a usable entry. The next read
    // fetches again although no time has passed, and logs it as an expiry.
    EXPECT_EQ(get(), "credential ");
    EXPECT_FALSE(m_log.contains("Credential expired, refreshing..."));

    m_api.set_credential("filled");
    EXPECT_EQ(get(), "credential filled");
    EXPECT_EQ(requests(), 2u);
    EXPECT_EQ(m_log.count("Credential expired, refreshing..."), 1u);
}

TEST_F(CredentialManagerTest, InvalidateEmptiesTheCache)
{
    // Invalidating a cache that holds nothing is allowed and logged like any other call.
    invalidate();
    EXPECT_EQ(m_log.count("Credential cache invalidated"), 1u);

    EXPECT_EQ(get(), "credential stt-test-credential");
    invalidate();
    EXPECT_EQ(m_log.count("Credential cache invalidated"), 2u);
    EXPECT_EQ(get(), "credential stt-test-credential");
    // Each read follows an invalidation, so both have to fetch.
    EXPECT_EQ(requests(), 2u);
    // An empty slot is not a stale entry.
    EXPECT_FALSE(m_log.contains("Credential expired, refreshing..."));
}

TEST_F(CredentialManagerTest, RetriesOnceAfterTwoSecondsAndReturnsTheSecondError)
{
    struct Case {
        std::string_view name;
        ScriptedReply first;
        ScriptedReply second;
        std::string expected;
    };
    Case const cases[] = {
        {.name = "server error with a body",
         .first = ScriptedReply::text(500, "oops"),
         .second = ScriptedReply::text(500, "oops"),
         .expected = "Config error: Credential endpoint returned 500 Internal Server Error: oops"},
        {.name = "second error is the one returned",
         .first = ScriptedReply::text(502, "first"),
         .second = ScriptedReply::text(401, ""),
         .expected = "Config error: Credential endpoint returned 401 Unauthorized: "},
        {.name = "lifetime missing",
         .first = ScriptedReply::json(200, {{"stt_token", "t"}}),
         .second = ScriptedReply::json(200, {{"stt_token", "t"}}),
         .expected = "Config error: Failed to parse credential response: missing field `expires_in`"},
        {.name = "negative lifetime",
         .first = ScriptedReply::text(200, R"({"stt_token":"t","expires_in":-5})"),
         .second = ScriptedReply::text(200, R"({"stt_token":"t","expires_in":-5})"),
         .expected = "Config error: Failed to parse credential response: invalid value: integer `-5`, expected u64"},
        {.name = "fractional lifetime",
         .first = ScriptedReply::text(200, R"({"stt_token":"t","expires_in":1.5})"),
         .second = ScriptedReply::text(200, R"({"stt_token":"t","expires_in":1.5})"),
         .expected =
             "Config error: Failed to parse credential response: invalid type: floating point `1.5`, expected u64"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row gets its own server, clock, log and manager, so request counts and elapsed
        // time start at zero and no cached value carries over.
        FakeApiServer api;
        ManualClock clock;
        LogCapture log;
        CredentialManager manager({}, clock);
        api.http().script("GET", "/v1/credentials", {c.first, c.second});

        auto const result = testing::run_awaitable(clock, manager.get_credential(api.base_url(), "token"));

        EXPECT_EQ(outcome(result), c.expected);
        EXPECT_EQ(api.http().request_count(), 2u);
        // Exactly one pause lies between the two attempts, and none follows the second failure.
        EXPECT_EQ(clock.elapsed(), 2s);
        EXPECT_EQ(log.count("Credential fetch failed (attempt 1/2): Config error: "), 1u);
        EXPECT_EQ(log.count("Retrying credential fetch (attempt 2/2)..."), 1u);
        EXPECT_EQ(log.count("Fetching STT credential from "), 2u);
        // Two fetch lines, one failure and one retry notice make four. The second failure is
        // returned to the caller and not logged by this module.
        EXPECT_EQ(records_of_this_module(log), 4u);
    }
}

TEST_F(CredentialManagerTest, AFailedFetchLeavesTheCacheAsItWas)
{
    m_api.set_credential("stale");
    EXPECT_EQ(get(), "credential stale");
    m_clock.advance(3000s);
    // Both attempts have to fail, because a single bad reply would be covered by the retry.
    m_api.http().script("GET", "/v1/credentials", {ScriptedReply::text(503), ScriptedReply::text(503)});

    EXPECT_EQ(get(), "Config error: Credential endpoint returned 503 Service Unavailable: ");
    // The stale entry is still there: the next read finds it too old again.
    m_api.set_credential("fresh");
    EXPECT_EQ(get(), "credential fresh");
    // One expiry is logged before the failed fetch and one before the successful one. Had the
    // failure emptied the slot, the second read would have fetched without that line.
    EXPECT_EQ(m_log.count("Credential expired, refreshing..."), 2u);
}

// A request timeout of 200 ms ends an attempt whose reply never comes, so the retry can be tested
// against a silent server.
class CredentialTimeoutTest : public CredentialManagerTest {
protected:
    CredentialTimeoutTest()
        : CredentialManagerTest(auth::Timings{.credential_request_timeout = 200ms})
    {
    }
};

TEST_F(CredentialTimeoutTest, ATimedOutFirstAttemptIsRetriedAndTheResultCached)
{
    // Only the first request is scripted to hang; the retry gets the server's ordinary credential.
    m_api.http().script("GET", "/v1/credentials", {ScriptedReply::never()});

    EXPECT_EQ(get(), "credential stt-test-credential");
    EXPECT_EQ(requests(), 2u);
    EXPECT_TRUE(m_log.contains(devlog::Level::Warn,
                               "Credential fetch failed (attempt 1/2): Config error: Credential fetch failed: "));

    EXPECT_EQ(get(), "credential stt-test-credential");
    // The count has not moved, so a credential won on the second attempt is cached like one from
    // the first.
    EXPECT_EQ(requests(), 2u);
}

TEST_F(CredentialTimeoutTest, AnUnreachableBackendFailsWithTheTransportError)
{
    // The two attempts fail differently, one on a closed connection and one on the timeout, and
    // the error returned is that of the second.
    m_api.http().script("GET", "/v1/credentials", {ScriptedReply::close(), ScriptedReply::never()});

    auto const result = get();

    // Only the prefix is compared, as the rest is the transport's own wording.
    EXPECT_TRUE(result.starts_with("Config error: Credential fetch failed: ")) << result;
    EXPECT_EQ(requests(), 2u);
}

}
}
