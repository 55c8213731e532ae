/*
 * Checks how validate_session decides whether a page may stay signed in, using a scripted auth
 * server and a scripted API. A session is proven by fetching a credential from the API, and a
 * token close to its end is refreshed at the auth server before that. If the check fails, the
 * remaining lifetime of the token decides between staying signed in and signing out. Token
 * lifetimes must be set before the session is issued, and failures must be scripted before the
 * command runs.
 */
#include <gtest/gtest.h>

#include "fixture/command_fixture.h"
#include "support/log_capture.h"

namespace parlavo::commands::test {
namespace {

class SessionValidation : public CommandFixture {
protected:
    // Lists the Authorization headers in the order the requests were recorded. A request without
    // the header adds an empty string, so the size still equals the number of requests.
    std::vector<std::string> credential_tokens()
    {
        std::vector<std::string> tokens;
        for (auto const& request : api.http().requests_to("/v1/credentials"))
            tokens.push_back(request.header("Authorization").value_or(""));
        return tokens;
    }

    void wait_for_credential_requests(std::size_t count)
    {
        // Polls for about 3 seconds at most (300 times 10 ms) and returns without failing when
        // time runs out. The caller's own comparison then reports the missing request.
        for (int i = 0; i < 300 && credential_tokens().size() < count; ++i)
            std::this_thread::sleep_for(10ms);
    }

    void fail_credentials()
    {
        api.http().script("", "/v1/credentials",
                          {testing::ScriptedReply::text(500), testing::ScriptedReply::text(500)});
    }
};

TEST_F(SessionValidation, SignedOutAnswersAtOnce)
{
    testing::LogCapture logs;
    EXPECT_EQ(resolved("validate_session"),
              (nlohmann::json{{"is_signed_in", false}, {"email", nullptr}, {"onboarding_completed", false}}));
    // Both counts are unsigned, so a sum of 0 means that neither server was contacted.
    EXPECT_EQ(api.http().request_count() + auth_server.http().request_count(), 0u);
    for (auto const& record : logs.records())
        EXPECT_NE(record.target, "parlavo_lib::commands") << record.message;
}

TEST_F(SessionValidation, ProvenSessionStaysAndWarmsUpWithItsToken)
{
    auto const tokens = sign_in("ana@example.com");
    testing::LogCapture logs;
    auto const state = resolved("validate_session");
    EXPECT_EQ(state["is_signed_in"], true);
    EXPECT_EQ(state["email"], "ana@example.com");
    EXPECT_EQ(auth_server.http().request_count(), 0u) << "a fresh token is not refreshed";
    // The check fetched a credential; the warm-up fetched the pipeline's own with the
    // session's token.
    wait_for_credential_requests(2);
    // Comparing the whole list checks the number of requests as well as their tokens: a third
    // request already recorded would fail it, as would a different token.
    EXPECT_EQ(credential_tokens(), (std::vector<std::string>(2, "Bearer " + tokens.access_token)));
    EXPECT_FALSE(logs.contains("Session validation failed"));
}

TEST_F(SessionValidation, ExpiringTokenIsRefreshedFirst)
{
    // The short lifetime applies to the token sign_in receives. It is raised again before the
    // command, so the token from the refresh counts as fresh.
    auth_server.set_access_token_lifetime(30s);
    auto const old_tokens = sign_in();
    auth_server.set_access_token_lifetime(3600s);
    testing::LogCapture logs;
    EXPECT_EQ(resolved("validate_session")["is_signed_in"], true);
    EXPECT_TRUE(logs.contains(devlog::Level::Info, "Access token expired, attempting refresh..."));
    EXPECT_TRUE(logs.contains(devlog::Level::Info, "Token refreshed successfully"));
    // The token is read back from the auth manager because the refresh happens inside the command
    // and its result is not part of the reply.
    auto const session_token = on_runtime(auth_manager->access_token());
    EXPECT_NE(session_token, old_tokens.access_token);
    ASSERT_FALSE(credential_tokens().empty());
    // The first credential request must already use the new token; using the old one would mean
    // that the check ran before the refresh.
    EXPECT_EQ(credential_tokens().front(), "Bearer " + session_token);
}

TEST_F(SessionValidation, FailedCheckSignsOutOnlyAnExpiringSession)
{
    struct Case {
        std::string_view name;
        std::chrono::seconds lifetime;
        bool signed_in;
        std::string_view log;
    };
    // Both rows meet the same failures and differ in lifetime alone: 3600 s keeps the session, 30
    // s ends it. The log texts stop at the colon, which leaves the cause open.
    Case const cases[] = {
        {"fresh token", 3600s, true, "Session validation failed but token still fresh, staying signed in: "},
        {"expiring token", 30s, false, "validate_session: ensure_valid failed AND token expired — signing out: "},
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.name);
        auth_server.set_access_token_lifetime(row.lifetime);
        // Signs in again for each row so that the token gets the row's lifetime. The failures are
        // scripted after this, so they cannot disturb the sign-in.
        sign_in();
        fail_credentials();
        // The refresh of an expiring token is refused, so the old token stays in hand.
        auth_server.http().script("POST", "/auth/v1/token", {testing::ScriptedReply::text(400, "{}")});
        testing::LogCapture logs;
        EXPECT_EQ(resolved("validate_session")["is_signed_in"], row.signed_in);
        EXPECT_TRUE(logs.contains(devlog::Level::Warn, row.log));
        // Asks the auth manager too, since the reply alone would not show that the session itself
        // was kept or dropped.
        EXPECT_EQ(on_runtime(auth_manager->is_authenticated()), row.signed_in);
    }
}

TEST_F(SessionValidation, ExpiringTokenWithoutRefreshTokenIsNotRefreshed)
{
    auth_server.set_access_token_lifetime(30s);
    auto const tokens = auth_server.issue_session("ana@example.com");
    // The tokens are activated directly because this session needs an empty refresh token. Issuing
    // them this way adds nothing to the auth server's request count, which the check for 0 below
    // depends on.
    ASSERT_TRUE(on_runtime(auth_manager->activate_tokens(tokens.access_token, "")).has_value());
    fail_credentials();
    testing::LogCapture logs;
    EXPECT_EQ(resolved("validate_session")["is_signed_in"], false);
    // With no refresh token there is nothing to exchange, so the command must reach its sign-out
    // without contacting the auth server.
    EXPECT_EQ(auth_server.http().request_count(), 0u);
    EXPECT_FALSE(logs.contains("attempting refresh"));
}

}
}
