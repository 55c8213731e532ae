/*
 * Drives the account commands against a fake auth service and a fake API, and reads the outcome
 * back through get_auth_state. Requests are inspected at the servers and opened pages at the
 * system handler, so a test sees both what the page is told and what left the program. Browser and
 * mail flows make callback_gate admit a returning link, and the end of a flow must withdraw that
 * again. The long table near the end checks this by running a flow and then offering a link that
 * belongs to another account.
 */
#include <functional>
#include <regex>

#include <gtest/gtest.h>

#include "auth/callback.h"
#include "fixture/command_fixture.h"
#include "support/log_capture.h"
#include "support/result_assertions.h"

namespace parlavo::commands::test {
namespace {

class AccountCommands : public CommandFixture {
protected:
    // The full answer expected without a session. The e-mail is present as null, not left out,
    // because the tests compare the whole object.
    nlohmann::json signed_out_state() const
    {
        return {{"is_signed_in", false}, {"email", nullptr}, {"onboarding_completed", false}};
    }

    // True once `condition` holds, checked every 10 ms for at most 10 s.
    static bool eventually(std::function<bool()> const& condition)
    {
        // A steady clock keeps the limit independent of changes to the system time.
        auto const deadline = std::chrono::steady_clock::now() + 10s;
        // The condition is tested before the deadline, so one that already holds returns without
        // sleeping, and it is tried at least once.
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    // The poll identifier of the last Google sign-in page the browser was sent to.
    std::string last_poll_id() const
    {
        auto const opened = system_handler.opened();
        auto const at = opened.empty() ? std::string::npos : opened.back().find("poll_id=");
        // "poll_id=" is 8 characters long and the rest of the address is taken, so the identifier
        // has to be the last parameter: "...&poll_id=abc" gives "abc". Without a page or without
        // the parameter the result is empty.
        return at == std::string::npos ? std::string() : opened.back().substr(at + 8);
    }

    // Opens a callback link with the session of another account, as any page or program may,
    // and checks that it is dropped and the account stays as it was.
    void expect_stray_link_dropped()
    {
        // The state is recorded first, so the check works for a signed-in account as well as for
        // none.
        auto const before = resolved("get_auth_state");
        auto const stray = auth_server.issue_session("mallory@example.com");
        testing::LogCapture logs;
        // The handler is called directly with the fixture's own parts, because such a link reaches
        // the program from outside the page and not as a command.
        auth::CallbackLinks const links{
            *auth_manager, auth::HostedAuth(context->hosted_auth), *callback_gate, shell, shell, context->runtime};
        // Dropping a link counts as success for the caller, so the log record and the unchanged
        // state below are what prove the drop.
        EXPECT_OK(auth::handle_auth_callback(links, "parlavo://auth/callback?access_token=" + stray.access_token
                                                        + "&refresh_token=" + stray.refresh_token));
        EXPECT_TRUE(logs.contains("Auth callback dropped")) << "the stray link was acted on";
        EXPECT_EQ(resolved("get_auth_state"), before);
    }
};

TEST_F(AccountCommands, AuthStateFollowsTheSession)
{
    EXPECT_EQ(resolved("get_auth_state"), signed_out_state());
    sign_in("ana@example.com");
    EXPECT_EQ(resolved("get_auth_state"),
              (nlohmann::json{{"is_signed_in", true}, {"email", "ana@example.com"}, {"onboarding_completed", false}}));
}

TEST_F(AccountCommands, EmailSignInActivatesTheSession)
{
    auth_server.add_user("ana@example.com", "correct horse");
    auto const state = resolved("sign_in_with_email", {{"email", "ana@example.com"}, {"password", "correct horse"}});
    EXPECT_EQ(state["is_signed_in"], true);
    EXPECT_EQ(state["email"], "ana@example.com");
    // Signing in does more than change the reported state: the tokens are stored, and the rewarmer
    // is called once.
    EXPECT_TRUE(token_store().stored().has_value());
    EXPECT_EQ(account_rewarmer.access_tokens().size(), 1u);
}

TEST_F(AccountCommands, RefusedSignInLeavesTheSessionAlone)
{
    auth_server.add_user("ana@example.com", "correct horse");
    testing::LogCapture logs;
    auto const text = rejected("sign_in_with_email", {{"email", "ana@example.com"}, {"password", "wrong"}});
    EXPECT_TRUE(text.starts_with("Config error: ")) << text;
    EXPECT_EQ(resolved("get_auth_state"), signed_out_state());
    // The count covers every captured message, so no log text of this flow may contain the word
    // "wrong" for any other reason either.
    EXPECT_EQ(logs.count("wrong"), 0u) << "the password is never logged";
}

TEST_F(AccountCommands, SignUpThatNeedsConfirmation)
{
    auth_server.require_email_confirmation(true);
    auto const outcome = resolved("sign_up_with_email", {{"email", "new@example.com"}, {"password", "long enough"}});
    // While the mail is unconfirmed there is no session, so auth_state is null rather than a
    // signed-out state.
    EXPECT_EQ(outcome, (nlohmann::json{{"needs_confirmation", true}, {"auth_state", nullptr}}));
    EXPECT_EQ(resolved("get_auth_state"), signed_out_state());
    auto const requests = auth_server.http().requests_to("/auth/v1/signup");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].query_param("redirect_to"), api.base_url() + "/auth/confirm");
    // The request for the mail must also have opened the gate, or the link in that mail would be
    // dropped.
    EXPECT_TRUE(callback_gate->admit()) << "the confirmation link is expected back";
}

TEST_F(AccountCommands, SignUpWithASessionSignsIn)
{
    // Confirmation is not switched on here, so the service returns a session with the sign-up and
    // the command activates it at once.
    auto const outcome = resolved("sign_up_with_email", {{"email", "new@example.com"}, {"password", "long enough"}});
    EXPECT_EQ(outcome["needs_confirmation"], false);
    EXPECT_EQ(outcome["auth_state"]["is_signed_in"], true);
    EXPECT_EQ(outcome["auth_state"]["email"], "new@example.com");
    EXPECT_EQ(resolved("get_auth_state")["is_signed_in"], true);
}

TEST_F(AccountCommands, SignUpErrorsCarryTheServicesText)
{
    // Registers the address, so that the identical call below is refused by the service.
    resolved("sign_up_with_email", {{"email", "new@example.com"}, {"password", "long enough"}});
    EXPECT_EQ(rejected("sign_up_with_email", {{"email", "new@example.com"}, {"password", "long enough"}}),
              "Config error: User already registered");
}

TEST_F(AccountCommands, PasswordResetRequestsTheMail)
{
    write_stored_settings({{"hotkey", "F9"}, {"llm_enabled", true}, {"proxy_url", "http://127.0.0.1:1/"}});
    // The address is not checked on this side: the text goes to the service as typed, and the
    // command answers null.
    EXPECT_EQ(resolved("reset_password", {{"email", "not an address"}}), nullptr);
    auto const requests = auth_server.http().requests_to("/auth/v1/recover");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].json()["email"], "not an address");
    EXPECT_EQ(requests[0].query_param("redirect_to"), api.base_url() + "/auth/reset") << "a local proxy is ignored";
    EXPECT_TRUE(callback_gate->admit());

    // The scripted body "oops" does not appear in the rejection, which is built from the status
    // code and its reason phrase.
    auth_server.http().script("POST", "/auth/v1/recover", {testing::ScriptedReply::text(500, "oops")});
    EXPECT_EQ(rejected("reset_password", {{"email", "a@example.com"}}),
              "Config error: Password reset failed (500 Internal Server Error)");
}

TEST_F(AccountCommands, GoogleSignInOpensTheApiPage)
{
    struct Case {
        std::string_view name;
        std::optional<std::string> proxy;
        std::string base;
    };
    Case const cases[] = {
        {"built-in base", std::nullopt, api.base_url()},
        {"local proxy ignored", "http://LOCALHOST:8787", api.base_url()},
        {"proxy loses every trailing slash", "https://proxy.example//", "https://proxy.example"},
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.name);
        nlohmann::json stored{{"hotkey", "F9"}, {"llm_enabled", true}};
        if (row.proxy)
            stored["proxy_url"] = *row.proxy;
        write_stored_settings(stored);
        // Both command names must lead to the same page.
        for (auto const* command : {"sign_in", "sign_in_with_google"}) {
            // The list of opened pages grows across rows and commands, so each call is checked for
            // exactly one more entry.
            auto const before = system_handler.opened().size();
            EXPECT_EQ(resolved(command), nullptr);
            ASSERT_EQ(system_handler.opened().size(), before + 1);
            EXPECT_EQ(system_handler.opened().back(),
                      row.base + "/auth/google?redirect_to=parlavo%3A%2F%2Fauth%2Fcallback");
        }
    }
    EXPECT_TRUE(callback_gate->admit());

    system_handler.fail_with("no browser");
    EXPECT_EQ(rejected("sign_in"), "Config error: Failed to open browser: no browser");
}

TEST_F(AccountCommands, GooglePollOpensAPageWithAFreshIdAndPolls)
{
    EXPECT_EQ(resolved("sign_in_with_google_poll"), nullptr);
    // A second sign-in is started while the first is still polling, to compare their identifiers.
    EXPECT_EQ(resolved("sign_in_with_google_poll"), nullptr);
    auto const opened = system_handler.opened();
    ASSERT_EQ(opened.size(), 2u);
    // Dots in the base address are escaped so that they match themselves and not any character.
    // The group captures 36 hexadecimal digits and hyphens, the length of a UUID in text form, and
    // the whole address has to match.
    std::regex const page(std::regex_replace(api.base_url(), std::regex(R"([.])"), R"(\.)")
                          + R"(/auth/google\?redirect_to=parlavo%3A%2F%2Fauth%2Fcallback&poll_id=([0-9a-f-]{36}))");
    std::smatch first;
    std::smatch second;
    ASSERT_TRUE(std::regex_match(opened[0], first, page)) << opened[0];
    ASSERT_TRUE(std::regex_match(opened[1], second, page)) << opened[1];
    EXPECT_NE(first[1].str(), second[1].str());

    // The poll task finds the finished sign-in.
    auto const tokens = auth_server.issue_session("ana@example.com");
    // The first identifier is completed, not the latest, so a newer attempt must not stop the
    // older poll.
    api.complete_poll(first[1].str(), tokens.access_token, tokens.refresh_token);
    bool signed_in = false;
    // Up to 100 rounds of 100 ms give the background poll about ten seconds to pick up the tokens.
    for (int i = 0; i < 100 && !signed_in; ++i) {
        std::this_thread::sleep_for(100ms);
        signed_in = resolved("get_auth_state")["is_signed_in"] == true;
    }
    EXPECT_TRUE(signed_in);
}

TEST_F(AccountCommands, GooglePollDoesNotPollWhenNoBrowserOpens)
{
    system_handler.fail_with("no browser");
    EXPECT_EQ(rejected("sign_in_with_google_poll"), "Config error: Failed to open browser: no browser");
    // Gives a poll started by mistake the time to reach the API; without the pause the count could
    // be zero just because a task had not run yet.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(api.http().request_count(), 0u);
}

// A callback link is only waited for while a sign-in flow really waits for one; however the
// flow ends, a link that comes later must not replace the account.
TEST_F(AccountCommands, NoCallbackLinkIsWaitedForOnceASignInFlowHasEnded)
{
    auth_server.add_user("ana@example.com", "correct horse");
    // One attempt makes the first flow give up soon. The second flow raises the number to 200, and
    // it stays there for the rest of the test.
    context->auth_timings.google_poll_attempts = 1;
    struct Case {
        std::string_view name;
        std::function<void()> flow;
    };
    Case const cases[] = {
        {"the polled sign-in gave up",
         [&] {
             // Counted beforehand, so that the wait below ends on an error event of this flow and
             // not on an earlier one.
             auto const errors = shell.recorder().events_named("auth-error").size();
             EXPECT_EQ(resolved("sign_in_with_google_poll"), nullptr);
             EXPECT_TRUE(eventually([&] { return shell.recorder().events_named("auth-error").size() > errors; }));
         }},
        {"the polled sign-in completed",
         [&] {
             context->auth_timings.google_poll_attempts = 200;
             EXPECT_EQ(resolved("sign_in_with_google_poll"), nullptr);
             auto const tokens = auth_server.issue_session("bia@example.com");
             // Reads the identifier from the page that the command above has just opened.
             api.complete_poll(last_poll_id(), tokens.access_token, tokens.refresh_token);
             // Waits for the account itself, because the link is to be offered after the poll has
             // completed.
             EXPECT_TRUE(eventually([&] { return resolved("get_auth_state")["email"] == "bia@example.com"; }));
         }},
        {"a sign-out while the browser sign-in waits",
         [&] {
             // Starts a flow that waits for a link, then ends it by signing out; the link must not
             // bring a session back afterwards.
             EXPECT_EQ(resolved("sign_in"), nullptr);
             EXPECT_EQ(resolved("sign_out"), nullptr);
         }},
        {"an e-mail sign-in while the browser sign-in waits",
         [&] {
             EXPECT_EQ(resolved("sign_in_with_google"), nullptr);
             resolved("sign_in_with_email", {{"email", "ana@example.com"}, {"password", "correct horse"}});
         }},
        {"a sign-up that signed in at once",
         [&] {
             // No confirmation is needed, so no mail is sent for and no link is expected.
             EXPECT_EQ(resolved("sign_up_with_email",
                                {{"email", "new@example.com"}, {"password", "long enough"}})["needs_confirmation"],
                       false);
         }},
        {"a sign-up the service refused",
         [&] {
             rejected("sign_up_with_email", {{"email", "new@example.com"}, {"password", "long enough"}});
         }},
        {"a password reset the service refused",
         [&] {
             // The service must fail for this flow, since a successful reset rightly leaves the
             // gate open for the mailed link.
             auth_server.http().script("POST", "/auth/v1/recover", {testing::ScriptedReply::text(500, "oops")});
             rejected("reset_password", {{"email", "ana@example.com"}});
         }},
        {"no browser for the sign-in",
         [&] {
             system_handler.fail_with("no browser");
             rejected("sign_in");
         }},
        {"no browser for the polled sign-in", [&] { rejected("sign_in_with_google_poll"); }},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        c.flow();
        // Runs after each flow and compares with the state that flow left, signed in or not.
        expect_stray_link_dropped();
    }
}

TEST_F(AccountCommands, SignOutTwice)
{
    sign_in();
    testing::LogCapture logs;
    EXPECT_EQ(resolved("sign_out"), nullptr);
    // Signing out without a session is no error: it answers null again, and both calls are logged.
    EXPECT_EQ(resolved("sign_out"), nullptr);
    EXPECT_EQ(logs.count("sign_out invoked from frontend command"), 2u);
    EXPECT_EQ(resolved("get_auth_state"), signed_out_state());
}

}
}
