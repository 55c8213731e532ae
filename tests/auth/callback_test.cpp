/*
 * Feeds deep links to the auth callback handler and checks what becomes of them: tokens stored, an
 * error event sent to the main window, or the link refused or dropped. A link passes through the
 * URL check, then the gate that knows whether a sign-in is pending, and then either reports an
 * error at once or starts a task that completes the sign-in. Tests therefore open the gate before
 * delivering, and wait for the window requests when the work goes on after the handler has
 * returned. Gate, clock, token store and event recorder are shared by the rows of a table test, so
 * rows reset what they compare.
 */
#include "auth/callback.h"

#include <functional>

#include <boost/asio/this_coro.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "account_fixture.h"
#include "account_tokens.h"
#include "auth/callback_gate.h"
#include "auth/timings.h"
#include "core/recording_guard.h"
#include "runtime/sleep.h"
#include "support/fake_auth_server.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/result_assertions.h"
#include "support/run_awaitable.h"

namespace parlavo::auth {
namespace {

namespace asio = boost::asio;
using namespace fixtures;
using support::run_awaitable;
using support::WindowAction;
using support::WindowRequest;
using namespace std::chrono_literals;

// Showing comes before focusing, and comparisons with this list check that order. Its length also
// serves as the sign that a callback has finished.
std::vector<WindowRequest> const brought_forward = {{"main", WindowAction::Show}, {"main", WindowAction::Focus}};

// Secrets must not be empty: an empty string is found at position 0 of any message and would fail
// the check for every record.
void expect_none_logged(support::LogCapture const& log, std::vector<std::string> const& secrets)
{
    for (auto const& record : log.records())
        for (auto const& secret : secrets)
            EXPECT_EQ(record.message.find(secret), std::string::npos) << "logged: " << record.message;
}

class AuthCallback : public AccountFixture {
protected:
    // The links refer to the manager, so it has to exist before the first delivery.
    void SetUp() override { make_manager(); }

    // The executor must be the one running the calling coroutine, so that a task started by the
    // handler makes progress while that coroutine sleeps. Events and window requests go to the
    // same recorder, which lets one clear() reset both.
    CallbackLinks callback_links(asio::any_io_executor executor)
    {
        HostedAuthEndpoint endpoint{auth_server.base_url(), auth_server.anon_key(), 5s};
        return {
            .auth = manager(),
            .hosted_auth = HostedAuth(std::move(endpoint)),
            .gate = gate,
            .events = events,
            .windows = events.recorded,
            .executor = std::move(executor),
        };
    }

    // Hands `url` to the handler as the deep-link listener would, then gives the task it may
    // have started real time until `finished` holds.
    Result<void> deliver(std::string url, std::function<bool()> finished = {})
    {
        // The coroutine uses the closure's reference captures after it suspends. The closure is a
        // temporary that lasts until the end of this return expression, and run_awaitable
        // completes the coroutine within it.
        return run_awaitable([&]() -> asio::awaitable<Result<void>> {
            auto const executor = co_await asio::this_coro::executor;
            auto const links = callback_links(executor);
            auto result = handle_auth_callback(links, url);
            // Sleeping gives the executor back to the started task. The loop has no limit of its
            // own, so the predicate must be one that will come true; without a predicate the
            // handler's result is returned straight away.
            while (finished && !finished())
                co_await runtime::sleep(2ms);
            co_return result;
        }());
    }

    // Completes a sign-in with the tokens a callback carried, as the task the handler starts.
    void complete(std::string access_token, std::string refresh_token)
    {
        run_awaitable([&]() -> asio::awaitable<void> {
            auto const executor = co_await asio::this_coro::executor;
            auto links = callback_links(executor);
            co_await complete_token_callback(std::move(links), std::move(access_token), std::move(refresh_token));
        }());
    }

    // Only the number of requests is compared. Requests left over from an earlier row would make
    // this true at once, so the recorder has to be cleared between deliveries that wait on it.
    bool window_shown() const { return events.recorded.window_requests().size() == brought_forward.size(); }
    std::vector<support::EmittedEvent> auth_errors() const { return events.recorded.events_named("auth-error"); }

    support::ManualClock& clock = callback_clock;
    CallbackGate& gate = callback_gate;
    support::FakeAuthServer auth_server;
};

TEST_F(AuthCallback, TokenFlowActivatesTheDecodedPairAndShowsTheMainWindow)
{
    support::LogCapture log;
    auto const access_token = ana_token();
    gate.expect(CallbackFlow::BrowserSignIn);

    // The refresh token is form-encoded: %2F stands for a slash and + for a space, so `r%2F1+x`
    // has to be stored as `r/1 x`.
    auto const result = deliver("parlavo://auth/callback?access_token=" + access_token + "&refresh_token=r%2F1+x",
                                [&] { return window_shown(); });

    ASSERT_TRUE(result.has_value()) << result.error().to_string();
    EXPECT_EQ(token_store->stored(), (platform::TokenPair{access_token, "r/1 x"}));
    EXPECT_EQ(events.recorded.events_named("auth-state-changed").size(), 1u);
    EXPECT_EQ(events.recorded.window_requests(), brought_forward);
    EXPECT_TRUE(log.contains(devlog::Level::Info, "access_token present=true, refresh_token present=true"));
    EXPECT_TRUE(log.contains("Auth callback: token flow completed"));
    // The encoded form is searched for too, because logging the raw URL would reveal the token
    // without containing its decoded text.
    expect_none_logged(log, {access_token, "r/1 x", "r%2F1"});
}

TEST_F(AuthCallback, TokenFlowWithoutRefreshTokenKeepsAnEmptyOne)
{
    gate.expect(CallbackFlow::SignUpConfirmation);
    auto const access_token = ana_token();
    // A missing refresh token does not refuse the callback; the pair is stored with an empty
    // string in its place.
    ASSERT_TRUE(
        deliver("parlavo://auth/callback?access_token=" + access_token, [&] { return window_shown(); }).has_value());
    EXPECT_EQ(token_store->stored(), (platform::TokenPair{access_token, ""}));
}

TEST_F(AuthCallback, ErrorOutcomeReachesTheMainWindow)
{
    struct Case {
        std::string_view name;
        std::string query;
        std::string error;
        std::string message;
    };
    // The description is decoded as UTF-8, %C3%A3 giving the two bytes of ã. With repeated
    // parameters the first value of each name is taken independently, so `e1` goes with
    // `first-text` although the description stands before the code.
    Case const cases[] = {
        {"description decoded", "error=access_denied&error_description=User+said+n%C3%A3o", "access_denied",
         "User said n\xC3\xA3o"},
        {"no description repeats the code", "error=server_error", "server_error", "server_error"},
        {"empty description stays empty", "error=x&error_description=", "x", ""},
        {"first occurrence counts", "error_description=first-text&error=e1&error_description=two&error=e2", "e1",
         "first-text"},
        {"error wins over tokens", "access_token=a&error=oops", "oops", "oops"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        events.recorded.clear();
        support::LogCapture log;
        // Each error outcome uses up the pending flow, so every row needs a new one.
        gate.expect(CallbackFlow::PasswordReset);

        // No predicate is needed, since the error path has emitted its event and asked for the
        // window by the time the handler returns.
        auto const result = deliver("parlavo://auth/callback?" + c.query);

        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(events.recorded.events(), (std::vector<support::EmittedEvent>{
                                                {"main", "auth-error", {{"error", c.error}, {"message", c.message}}}}));
        EXPECT_EQ(events.recorded.window_requests(), brought_forward);
        EXPECT_TRUE(log.contains(devlog::Level::Warn, "Auth callback received an error outcome"));
        // An absent description falls back to the error code, but one that is given as empty stays
        // empty and cannot be searched for.
        if (!c.message.empty())
            expect_none_logged(log, {c.message});
    }
    // The count covers all rows, including the one that carried an access token next to its error.
    EXPECT_EQ(token_store->write_count(), 0);
}

TEST_F(AuthCallback, ErrorWinsOverCodeAndLeavesTheVerifier)
{
    gate.store_pkce_verifier("verifier-1");
    gate.expect(CallbackFlow::BrowserSignIn);
    ASSERT_TRUE(deliver("parlavo://auth/callback?code=c&error=denied").has_value());
    EXPECT_EQ(auth_errors().size(), 1u);
    // The verifier can still be taken, so the error ended the flow before the code was looked at;
    // the missing request below confirms that no exchange was tried.
    EXPECT_EQ(gate.take_pkce_verifier(), "verifier-1");
    EXPECT_EQ(auth_server.http().request_count(), 0u);
}

TEST_F(AuthCallback, RefusedCallbacksChangeNothing)
{
    auto const token = ana_token();
    struct Case {
        std::string_view name;
        std::string url;
        std::string error;
    };
    // The first rows are well-formed links without a usable outcome, the later ones fail the URL
    // check. Scheme, host and path must match as a whole: `callbackx` is refused although it
    // begins with the right path, and a user or port makes the authority differ from plain `auth`.
    Case const cases[] = {
        {"bare callback", "parlavo://auth/callback", "Missing access_token or code in callback"},
        {"empty access token", "parlavo://auth/callback?access_token=&refresh_token=r",
         "Missing access_token or code in callback"},
        {"tokens only in the fragment", "parlavo://auth/callback#access_token=" + token,
         "Missing access_token or code in callback"},
        {"code without a stored verifier", "parlavo://auth/callback?code=abc",
         "Received auth code but no PKCE verifier stored"},
        {"not a URL", "auth/callback?access_token=" + token, "Invalid callback URL: relative URL without a scheme"},
        {"space in the URL", "parlavo://auth/callback?access_token=a b",
         "Invalid callback URL: white space or control character in URL"},
        {"other host", "parlavo://evil/callback?access_token=" + token,
         "Invalid callback URL: not a parlavo://auth/callback link"},
        {"longer path", "parlavo://auth/callbackx?access_token=" + token,
         "Invalid callback URL: not a parlavo://auth/callback link"},
        {"deeper path", "parlavo://auth/callback/more?access_token=" + token,
         "Invalid callback URL: not a parlavo://auth/callback link"},
        {"user before the host", "parlavo://x@auth/callback?access_token=" + token,
         "Invalid callback URL: not a parlavo://auth/callback link"},
        {"port after the host", "parlavo://auth:1/callback?access_token=" + token,
         "Invalid callback URL: not a parlavo://auth/callback link"},
        {"other scheme", "https://auth/callback?access_token=" + token,
         "Invalid callback URL: not a parlavo://auth/callback link"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        support::LogCapture log;
        // A closed gate drops a link but still returns success, so a pending flow is needed to
        // show that the refusal comes from the URL or its parameters.
        gate.expect(CallbackFlow::BrowserSignIn);

        auto const result = deliver(c.url);

        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), AppError::config(c.error));
        // The log gives the length in place of the URL, which may hold tokens; the bare callback
        // is logged as 23.
        EXPECT_TRUE(
            log.contains(devlog::Level::Info, fmt::format("Auth callback received (url length={})", c.url.size())));
        expect_none_logged(log, {token});
    }
    // Nothing is cleared between the rows, so these checks after the loop hold for every one of
    // them.
    EXPECT_TRUE(events.recorded.events().empty());
    EXPECT_TRUE(events.recorded.window_requests().empty());
    EXPECT_EQ(token_store->write_count(), 0);
}

TEST_F(AuthCallback, MissingTokenIsReportedAsAbsentInTheLog)
{
    support::LogCapture log;
    gate.expect(CallbackFlow::BrowserSignIn);
    // The parameter is there but has no value, and that counts as absent.
    EXPECT_FALSE(deliver("parlavo://auth/callback?access_token=").has_value());
    EXPECT_TRUE(log.contains("access_token present=false, refresh_token present=false"));
}

TEST_F(AuthCallback, SchemeComparesWithoutCase)
{
    gate.expect(CallbackFlow::BrowserSignIn);
    // URL schemes are case-insensitive, so a link handed over in capitals has to be accepted too.
    EXPECT_TRUE(deliver("PARLAVO://auth/callback?error=e").has_value());
    EXPECT_EQ(auth_errors().size(), 1u);
}

TEST_F(AuthCallback, ActsOnlyWhileAFlowStartedHereIsPending)
{
    auto const token = ana_token();
    auto const url = "parlavo://auth/callback?access_token=" + token + "&refresh_token=r";
    struct Case {
        std::string_view name;
        std::function<void(CallbackGate&, support::ManualClock&)> before;
        bool acted;
    };
    // The gate is shared and not reset, so the row with nothing started must come first. A flow
    // counts as pending at 29 minutes and no longer at 31, and suspended time is included: 20 + 15
    // = 35 minutes is too late. Starting another flow begins a new window, even after the old one
    // ran out.
    Case const cases[] = {
        {"nothing started", [](auto&, auto&) {}, false},
        {"started 29 minutes ago",
         [](auto& g, auto& c) {
             g.expect(CallbackFlow::BrowserSignIn);
             c.advance(29min);
         },
         true},
        {"started 31 minutes ago",
         [](auto& g, auto& c) {
             g.expect(CallbackFlow::BrowserSignIn);
             c.advance(31min);
         },
         false},
        {"started 20 minutes before a 15-minute suspend",
         [](auto& g, auto& c) {
             g.expect(CallbackFlow::BrowserSignIn);
             c.advance(20min);
             c.suspend(15min);
         },
         false},
        {"restarted after the window",
         [](auto& g, auto& c) {
             g.expect(CallbackFlow::SignUpConfirmation);
             c.advance(40min);
             g.expect(CallbackFlow::PasswordReset);
         },
         true},
        {"already completed by a callback",
         [](auto& g, auto&) {
             g.expect(CallbackFlow::BrowserSignIn);
             // Admitting a callback uses up the wait, so the link delivered afterwards finds
             // nothing pending.
             EXPECT_TRUE(g.admit());
         },
         false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        events.recorded.clear();
        // The store is emptied so that a token found later can only have come from this row's
        // link.
        token_store->set_stored(std::nullopt);
        support::LogCapture log;
        c.before(gate, clock);

        // Rows that expect a drop have no task to wait for, so their predicate holds at once.
        auto const result = deliver(url, [&] { return !c.acted || window_shown(); });

        // A dropped link is not an error for the caller; only the warning in the log shows that it
        // was ignored.
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(token_store->stored().has_value(), c.acted);
        EXPECT_EQ(log.contains(devlog::Level::Warn, "Auth callback dropped"), !c.acted);
        if (!c.acted) {
            EXPECT_TRUE(events.recorded.events().empty());
            EXPECT_TRUE(events.recorded.window_requests().empty());
        }
        expect_none_logged(log, {token});
    }
}

// A callback that brings no error, code or token cannot end a sign-in, so it must not use up
// the one the user is still completing in the browser.
TEST_F(AuthCallback, CallbackWithoutAnOutcomeLeavesTheSignInPending)
{
    auto const token = ana_token();
    struct Case {
        std::string_view name;
        std::string url;
    };
    Case const cases[] = {
        {"bare callback", "parlavo://auth/callback"},
        {"empty access token", "parlavo://auth/callback?access_token=&refresh_token=r"},
        {"refresh token alone", "parlavo://auth/callback?refresh_token=r"},
        {"tokens only in the fragment", "parlavo://auth/callback#access_token=" + token},
        {"unrelated parameters", "parlavo://auth/callback?state=s&type=signup"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        token_store->set_stored(std::nullopt);
        events.recorded.clear();
        gate.expect(CallbackFlow::BrowserSignIn);

        auto const empty = deliver(c.url);
        // No flow is started between the two deliveries, so this one succeeds only if the first
        // left the wait in place.
        auto const completed = deliver("parlavo://auth/callback?access_token=" + token + "&refresh_token=r",
                                       [&] { return window_shown(); });

        ASSERT_ERROR(empty);
        EXPECT_EQ(empty.error(), AppError::config("Missing access_token or code in callback"));
        EXPECT_OK(completed);
        EXPECT_EQ(token_store->stored(), (platform::TokenPair{token, "r"}));
    }
}

// A link that comes after the sign-in it belonged to is over would replace the account the
// user has now, or sign a signed-out user into someone else's.
TEST_F(AuthCallback, EverySignInAndSignOutEndsTheWait)
{
    struct Case {
        std::string_view name;
        std::function<asio::awaitable<void>(AuthManager&)> change;
    };
    // Some of these coroutine lambdas capture `this`, and they read it through their closure after
    // suspending. The table keeps the closures alive while run_awaitable works through them.
    Case const cases[] = {
        {"a sign-in by another path",
         [](AuthManager& auth) -> asio::awaitable<void> {
             auto const signed_in = co_await auth.activate_tokens(ana_token(), "r-ana");
             EXPECT_OK(signed_in);
         }},
        {"a sign-in whose session could not be saved",
         [this](AuthManager& auth) -> asio::awaitable<void> {
             token_store->fail_writes(true);
             auto const signed_in = co_await auth.activate_tokens(ana_token(), "r-unsaved");
             // Writes work again before the stray link arrives, so it cannot be a failing store
             // that keeps the link's tokens out.
             token_store->fail_writes(false);
             EXPECT_ERROR(signed_in);
         }},
        {"a sign-out",
         [](AuthManager& auth) -> asio::awaitable<void> {
             auto const signed_out = co_await auth.sign_out();
             EXPECT_OK(signed_out);
         }},
        {"a sign-out of the session that failed",
         [this](AuthManager& auth) -> asio::awaitable<void> {
             auto const signed_in = co_await auth.activate_tokens(ana_token(), "r-failing");
             EXPECT_OK(signed_in);
             // The sign-in just above has already ended the wait set up by the loop. Without a new
             // one the row would pass whatever the sign-out did.
             gate.expect(CallbackFlow::BrowserSignIn);
             auto const applied = co_await auth.sign_out_if_current("r-failing");
             EXPECT_EQ(applied, SignOutApplied::SignedOut);
         }},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        gate.expect(CallbackFlow::BrowserSignIn);
        run_awaitable(c.change(manager()));
        expect_stray_link_dropped();
    }
}

// A sign-out decided for a session that has since been replaced changes nothing, so the
// browser sign-in the user is completing still waits for its link.
TEST_F(AuthCallback, ASupersededSignOutLeavesTheSignInWaiting)
{
    gate.expect(CallbackFlow::BrowserSignIn);
    // The named refresh token belongs to no current session, so the manager answers Superseded and
    // leaves the gate alone.
    auto const applied = run_awaitable(manager().sign_out_if_current("r-of-an-old-session"));
    ASSERT_OK(applied);
    EXPECT_EQ(*applied, SignOutApplied::Superseded);
    EXPECT_TRUE(gate.admit());
}

// A flow that failed or gave up stops waiting for its link, but not a flow started after it.
TEST_F(AuthCallback, AFlowThatEndedWithdrawsOnlyItsOwnWait)
{
    // expect() returns a handle for this one wait, and withdraw() acts only on the wait that
    // handle belongs to.
    auto const failed = gate.expect(CallbackFlow::PasswordReset);
    gate.withdraw(failed);
    expect_stray_link_dropped();

    auto const older = gate.expect(CallbackFlow::BrowserSignIn);
    // Both flows are of the same kind, so the withdrawal below can tell them apart only by handle.
    // The newer wait has replaced the older one and must survive.
    gate.expect(CallbackFlow::BrowserSignIn);
    gate.withdraw(older);
    EXPECT_TRUE(gate.admit());
}

TEST_F(AuthCallback, OnlyTheFirstOfTwoCallbacksActs)
{
    gate.expect(CallbackFlow::BrowserSignIn);
    ASSERT_TRUE(deliver("parlavo://auth/callback?error=first").has_value());
    // The second link also returns success although it is dropped, so the number of events has to
    // show that it did nothing.
    ASSERT_TRUE(deliver("parlavo://auth/callback?error=second").has_value());
    auto const errors = auth_errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].payload["error"], "first");
}

TEST_F(AuthCallback, CodeFlowExchangesTheCodeWithTheStoredVerifierOnce)
{
    support::LogCapture log;
    // The fake server grants the exchange only when the code comes with this verifier, so a
    // completed sign-in proves that the stored one was sent.
    auth_server.add_pkce_code("code-1", "verifier-1", "bia@example.com");
    gate.store_pkce_verifier("verifier-1");
    gate.expect(CallbackFlow::BrowserSignIn);

    ASSERT_TRUE(deliver("parlavo://auth/callback?code=code-1", [&] { return window_shown(); }).has_value());

    auto const stored = token_store->stored();
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(run_awaitable(manager().auth_state()).email, "bia@example.com");
    EXPECT_TRUE(log.contains("PKCE auth completed: switched to proxy mode"));
    EXPECT_TRUE(auth_errors().empty());
    EXPECT_TRUE(auth_server.violations().empty());
    expect_none_logged(log, {"code-1", "verifier-1", stored->access_token, stored->refresh_token});

    // The verifier went with the first code.
    gate.expect(CallbackFlow::BrowserSignIn);
    // A new flow is pending, so the gate lets the link through and the error can only come from
    // the missing verifier.
    auto const again = deliver("parlavo://auth/callback?code=code-2");
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().message(), "Received auth code but no PKCE verifier stored");
}

TEST_F(AuthCallback, FailuresAfterTheHandlerReturnedBecomeAuthErrors)
{
    auth_server.add_pkce_code("code-1", "verifier-1", "bia@example.com");
    struct Case {
        std::string_view name;
        std::string verifier;
        bool store_fails;
        std::string url;
        std::string error;
        std::string message;
    };
    // The rows depend on their order for the code: the refused exchange does not use up `code-1`,
    // so the second row can exchange it and then fail at storing. An empty verifier means that
    // none is put into the gate.
    Case const cases[] = {
        {"exchange refused", "wrong-verifier", false, "parlavo://auth/callback?code=code-1", "code_exchange_error",
         "Authentication failed: Config error: code challenge does not match previously saved code verifier"},
        {"exchanged tokens not stored", "verifier-1", true, "parlavo://auth/callback?code=code-1", "token_store_error",
         "Failed to save session: Config error: fake credential store cannot be written"},
        {"callback tokens not stored", "", true, "parlavo://auth/callback?access_token=" + ana_token(),
         "token_store_error", "Failed to save session: Config error: fake credential store cannot be written"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        events.recorded.clear();
        token_store->fail_writes(c.store_fails);
        if (!c.verifier.empty())
            gate.store_pkce_verifier(c.verifier);
        gate.expect(CallbackFlow::BrowserSignIn);

        // The handler reports success because the failure happens later in the task. Waiting for
        // the window works here as well, since a failure brings it forward too.
        ASSERT_TRUE(deliver(c.url, [&] { return window_shown(); }).has_value());

        EXPECT_EQ(auth_errors(), (std::vector<support::EmittedEvent>{
                                     {"main", "auth-error", {{"error", c.error}, {"message", c.message}}}}));
        EXPECT_TRUE(events.recorded.events_named("auth-state-changed").empty());
    }
    EXPECT_FALSE(token_store->stored().has_value());
}

TEST_F(AuthCallback, ADictationInProgressKeepsTheMainWindowBack)
{
    // While recording or injecting is under way the window must not come forward and take the
    // focus. The pair is still stored, and failures are still sent as events; only the window
    // requests are held back.
    core::enter_recording();
    auto const access_token = ana_token();
    complete(access_token, "r");
    EXPECT_EQ(token_store->stored(), (platform::TokenPair{access_token, "r"}));
    EXPECT_TRUE(events.recorded.events().empty());

    token_store->fail_writes(true);
    core::enter_injecting();
    // Waiting on window_shown() would never end here, so the completion is run directly.
    complete(access_token, "r");
    EXPECT_EQ(auth_errors().size(), 1u);

    gate.expect(CallbackFlow::BrowserSignIn);
    ASSERT_TRUE(deliver("parlavo://auth/callback?error=e").has_value());
    EXPECT_EQ(auth_errors().size(), 2u);
    EXPECT_TRUE(events.recorded.window_requests().empty());
}

TEST_F(AuthCallback, NoMainWindowMeansNothingToShow)
{
    // With no window present the error event is still emitted, but there is nothing to show or
    // focus.
    events.recorded.set_windows({});
    gate.expect(CallbackFlow::BrowserSignIn);
    ASSERT_TRUE(deliver("parlavo://auth/callback?error=e").has_value());
    EXPECT_EQ(auth_errors().size(), 1u);
    EXPECT_TRUE(events.recorded.window_requests().empty());
}

}
}
