/*
 * Checks what each change of the session sets off around it, and in which order: sign-in,
 * sign-out, refresh and quiet refresh. The fakes for storage, analytics, re-warming and events
 * note their calls in one shared journal, so the order can be compared across them. A change first
 * updates the session in memory and then persists it; the later steps run only if that succeeded.
 * A refresh also names the refresh token it was made with and is dropped when the session no
 * longer holds that one. Most tests begin with sign_in() and then look only at what came after it.
 */
#include "auth/manager.h"

#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "account_fixture.h"
#include "account_tokens.h"
#include "support/log_capture.h"
#include "support/result_assertions.h"
#include "support/run_awaitable.h"

namespace parlavo::auth {
namespace {

namespace asio = boost::asio;
using namespace fixtures;
using support::run_awaitable;
using Lines = std::vector<std::string>;

// Gives each test a running manager and helpers to tell the effects of the change under test from
// those of its preparation.
class SessionChanges : public AccountFixture {
protected:
    // The manager starts before the test body runs, so a test reaches a signed-in session through
    // activate_tokens and not by filling the credential store beforehand.
    void SetUp() override { make_manager(); }

    // Clears the journal and the events, but not the analytics calls or the re-warm settings.
    // Tests therefore skip the first with calls_since and read the second with back() or as a
    // difference in size. A failed ASSERT in here leaves only this helper; the calling test goes
    // on.
    void sign_in(std::string access_token = ana_token(), std::string refresh_token = "refresh-1")
    {
        ASSERT_TRUE(
            run_awaitable(manager().activate_tokens(std::move(access_token), std::move(refresh_token))).has_value());
        journal.clear();
        events.recorded.clear();
    }

    // first is a count taken earlier from analytics.calls().size() and must not be larger than the
    // present count, or the range would begin past its end.
    std::vector<AnalyticsCall> calls_since(std::size_t first) const
    {
        auto calls = analytics.calls();
        return {calls.begin() + static_cast<std::ptrdiff_t>(first), calls.end()};
    }

    // The email is a json value so that nullptr can stand for a session without one; the event
    // then carries null and the key is still there.
    support::EmittedEvent auth_event(bool signed_in, nlohmann::json email, bool onboarding = false) const
    {
        return {"main",
                "auth-state-changed",
                {{"is_signed_in", signed_in}, {"email", std::move(email)}, {"onboarding_completed", onboarding}}};
    }
};

TEST_F(SessionChanges, SignInPersistsThenTellsAnalyticsThenRewarmsThenSendsTheEvent)
{
    support::LogCapture log;
    auto const token = ana_token();

    auto const state = run_awaitable(manager().activate_tokens(token, "refresh-1"));

    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(*state, (AuthState{.is_signed_in = true, .email = "ana@example.com", .onboarding_completed = false}));
    // Persisting comes first because nothing may be announced that was not saved. The event comes
    // last, after the re-warm, which can take time and let other changes in.
    EXPECT_EQ(journal.lines(), (Lines{"persist", "set_user_id", "set_account_properties", "identify", "track sign_in",
                                      "rewarm", "event auth-state-changed"}));
    EXPECT_EQ(analytics.calls(), (std::vector<AnalyticsCall>{
                                     {"set_user_id", "user-1"},
                                     {"set_account_properties", {"proxy", true}},
                                     {"identify", {{"email", "ana@example.com"}}},
                                     {"track", {"sign_in", {{"method", "email"}}}},
                                 }));
    EXPECT_EQ(token_store->stored(), (platform::TokenPair{token, "refresh-1"}));
    EXPECT_EQ(stored_settings()["access_token"], "");
    // The record in the file has an empty access_token, so the tokens seen here must have been
    // filled in from the session before the settings went to the re-warm.
    ASSERT_EQ(rewarmer.settings().size(), 1u);
    EXPECT_EQ(rewarmer.settings()[0].access_token, token);
    EXPECT_EQ(rewarmer.settings()[0].refresh_token, "refresh-1");
    EXPECT_EQ(events.recorded.events(), std::vector{auth_event(true, "ana@example.com")});
    EXPECT_TRUE(log.contains(devlog::Level::Info, "AuthManager: tokens persisted"));
}

// Only a non-empty email claim makes the method "email"; a missing, empty or non-string one makes
// it "google". The identity keeps a finer difference: an empty claim is passed on as "", while a
// missing or non-string one becomes null.
TEST_F(SessionChanges, SignInMethodAndIdentityFollowTheEmailClaim)
{
    struct Case {
        std::string_view name;
        nlohmann::json claims;
        nlohmann::json identified_email;
        std::string_view method;
        std::optional<std::string> state_email;
    };
    Case const cases[] = {
        {"email claim", {{"sub", "u"}, {"email", "bo@example.com"}}, "bo@example.com", "email", "bo@example.com"},
        {"no email claim", {{"sub", "u"}}, nullptr, "google", std::nullopt},
        {"empty email claim", {{"sub", "u"}, {"email", ""}}, "", "google", ""},
        {"email not a string", {{"sub", "u"}, {"email", 3}}, nullptr, "google", std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Analytics calls pile up over the cases, so each case remembers where its own begin.
        auto const first = analytics.calls().size();
        auto const state = run_awaitable(manager().activate_tokens(token_for(c.claims), "r"));
        ASSERT_TRUE(state.has_value());
        EXPECT_EQ(state->email, c.state_email);
        EXPECT_EQ(run_awaitable(manager().auth_state()).email, c.state_email);
        auto const calls = calls_since(first);
        // Must hold before calls[2] and calls[3] are read; a sign-in makes exactly four analytics
        // calls.
        ASSERT_EQ(calls.size(), 4u);
        EXPECT_EQ(calls[2], (AnalyticsCall{"identify", {{"email", c.identified_email}}}));
        EXPECT_EQ(calls[3], (AnalyticsCall{"track", {"sign_in", {{"method", c.method}}}}));
    }
}

TEST_F(SessionChanges, UnreadableTokenClearsTheAnalyticsUserId)
{
    ASSERT_TRUE(run_awaitable(manager().activate_tokens("opaque-token", "r")).has_value());
    // No subject can be read from this token, so the user id is set to null and an earlier user's
    // id does not stay in place. The session still counts as signed in, since that depends on
    // having an access token and not on its claims.
    EXPECT_EQ(analytics.calls().front(), (AnalyticsCall{"set_user_id", nullptr}));
    EXPECT_TRUE(run_awaitable(manager().is_authenticated()));
}

TEST_F(SessionChanges, SignOutClearsPersistsTellsAnalyticsDropsTheCredentialRewarmsAndSendsTheEvent)
{
    sign_in();
    support::LogCapture log;

    ASSERT_TRUE(run_awaitable(manager().sign_out()).has_value());

    // "track sign_out" comes before "set_user_id", so the sign-out is still reported while the
    // user id is set. The credential is dropped before the re-warm, which would otherwise run with
    // the old one still held.
    EXPECT_EQ(journal.lines(), (Lines{"persist", "track sign_out", "set_user_id", "set_account_properties",
                                      "invalidate", "rewarm", "event auth-state-changed"}));
    // The preceding sign_in() made four analytics calls, so index 4 is the first that belongs to
    // the sign-out.
    EXPECT_EQ(calls_since(4), (std::vector<AnalyticsCall>{
                                  {"track", {"sign_out", nlohmann::json::object()}},
                                  {"set_user_id", nullptr},
                                  {"set_account_properties", {"proxy", false}},
                              }));
    // Sign-out stores a pair of empty strings and does not remove the entry. At the next start an
    // existing entry, even an empty one, takes precedence over tokens left in an old settings
    // file.
    EXPECT_EQ(token_store->stored(), (platform::TokenPair{"", ""}));
    EXPECT_EQ(rewarmer.settings().back().access_token, "");
    EXPECT_EQ(events.recorded.events(), std::vector{auth_event(false, nullptr)});
    EXPECT_EQ(run_awaitable(manager().auth_state()), AuthState{});
    EXPECT_TRUE(log.contains(devlog::Level::Info, "AuthManager: signed out, tokens cleared"));

    // Signing out again does it all again.
    journal.clear();
    ASSERT_TRUE(run_awaitable(manager().sign_out()).has_value());
    EXPECT_EQ(journal.lines().front(), "persist");
    // The events were not cleared between the two sign-outs, so one from each is expected.
    EXPECT_EQ(events.recorded.events().size(), 2u);
}

TEST_F(SessionChanges, RefreshForTheSessionCheckPersistsRewarmsAndSendsTheEvent)
{
    sign_in();
    support::LogCapture log;
    auto const renewed = token_for({{"sub", "user-1"}, {"email", "new@example.com"}});

    // The second argument is the refresh token the request was made with. It equals the session's
    // "refresh-1", so the new pair is accepted and the result is Stored.
    auto const applied = run_awaitable(manager().apply_refreshed_tokens({renewed, "refresh-2"}, "refresh-1"));

    ASSERT_TRUE(applied.has_value());
    EXPECT_EQ(*applied, RefreshApplied::Stored);
    // Unlike a sign-in, a refresh makes no analytics calls, even though the email in the token has
    // changed.
    EXPECT_EQ(journal.lines(), (Lines{"persist", "rewarm", "event auth-state-changed"}));
    EXPECT_EQ(token_store->stored(), (platform::TokenPair{renewed, "refresh-2"}));
    EXPECT_EQ(rewarmer.settings().back().access_token, renewed);
    EXPECT_EQ(events.recorded.events(), std::vector{auth_event(true, "new@example.com")});
    EXPECT_TRUE(log.contains(devlog::Level::Info, "AuthManager: tokens refreshed"));
}

TEST_F(SessionChanges, QuietRefreshPersistsAndDropsTheCredentialOnly)
{
    sign_in();
    support::LogCapture log;
    auto const renewed = token_for({{"sub", "user-1"}});

    // The new pair replaces the old one as a whole: the empty refresh token is stored as it is and
    // "refresh-1" is not kept. The renewed token has no email claim, so the email disappears from
    // the state too.
    auto const applied = run_awaitable(manager().apply_refreshed_tokens_quietly({renewed, ""}, "refresh-1"));

    ASSERT_TRUE(applied.has_value());
    EXPECT_EQ(*applied, RefreshApplied::Stored);
    // No re-warm and no event, which is the whole difference in effect from
    // apply_refreshed_tokens. The cached credential must still go, or the next connection could
    // use the replaced token.
    EXPECT_EQ(journal.lines(), (Lines{"persist", "invalidate"}));
    EXPECT_EQ(token_store->stored(), (platform::TokenPair{renewed, ""}));
    EXPECT_EQ(run_awaitable(manager().auth_state()).email, std::nullopt);
    EXPECT_TRUE(log.contains(devlog::Level::Info, "AuthManager: tokens refreshed quietly (no pipeline re-warm)"));
}

TEST_F(SessionChanges, LateRefreshNeverBringsBackAReplacedSession)
{
    auto const late = token_for({{"sub", "user-1"}, {"email", "late@example.com"}});
    auto const other = token_for({{"sub", "user-1"}, {"email", "other@example.com"}});
    struct Case {
        std::string_view name;
        // The change that overtakes the refresh. It runs after sign_in() and before the late
        // result is applied.
        std::function<void(AuthManager&)> meanwhile;
        platform::TokenPair session_after;
    };
    Case const cases[] = {
        {"signed out meanwhile",
         [](AuthManager& m) { ASSERT_TRUE(run_awaitable(m.sign_out()).has_value()); },
         {"", ""}},
        {"refreshed elsewhere meanwhile",
         [&](AuthManager& m) {
             ASSERT_TRUE(run_awaitable(m.apply_refreshed_tokens({other, "refresh-2"}, "refresh-1")).has_value());
         },
         {other, "refresh-2"}},
    };
    for (bool quietly : {false, true}) {
        for (auto const& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (quietly ? ", quiet" : ", session check"));
            // Puts the session back to "refresh-1" in each round, whatever the round before left
            // behind.
            sign_in();
            c.meanwhile(manager());
            journal.clear();
            events.recorded.clear();
            support::LogCapture log;

            // The late result names "refresh-1", but by now the session holds "" or "refresh-2".
            // That mismatch alone marks it as outdated; the tokens themselves are well formed and
            // for the same user.
            auto const applied =
                run_awaitable(quietly ? manager().apply_refreshed_tokens_quietly({late, "refresh-late"}, "refresh-1")
                                      : manager().apply_refreshed_tokens({late, "refresh-late"}, "refresh-1"));

            ASSERT_TRUE(applied.has_value());
            // Being overtaken is a normal outcome and no error, so callers have to look at the
            // value and not just at whether there is one.
            EXPECT_EQ(*applied, RefreshApplied::Superseded);
            EXPECT_EQ(run_awaitable(manager().access_token()), c.session_after.access_token);
            EXPECT_EQ(run_awaitable(manager().refresh_token()), c.session_after.refresh_token);
            EXPECT_EQ(token_store->stored(), c.session_after);
            // An empty journal means the late pair was not even persisted, so it cannot come back
            // at the next start either.
            EXPECT_EQ(journal.lines(), Lines{});
            EXPECT_TRUE(log.contains(devlog::Level::Info, "AuthManager: refreshed tokens dropped"));
        }
    }
}

// The kinds of change that the test of overlapping changes combines, as the first change or as the
// one that lands in the middle of it.
enum class Change { SignIn, Refresh, SignOut };

// Makes `change` as its callers do; a sign-in or refresh brings `access_token`.
asio::awaitable<void> make_change(AuthManager& manager, Change change, std::string access_token)
{
    switch (change) {
    case Change::SignIn: {
        auto const signed_in = co_await manager.activate_tokens(std::move(access_token), "refresh-in");
        EXPECT_OK(signed_in);
        break;
    }
    case Change::Refresh: {
        // Reads the session's token at this moment, so the refresh matches and is not dropped.
        // Starting from "refresh-1", a first refresh stores "refresh-1-next" and a second one
        // inside it "refresh-1-next-next".
        auto sent = co_await manager.refresh_token();
        // The new token must be built before the next statement moves sent away.
        TokenPair refreshed{std::move(access_token), sent + "-next"};
        auto const applied = co_await manager.apply_refreshed_tokens(std::move(refreshed), std::move(sent));
        EXPECT_OK(applied);
        break;
    }
    case Change::SignOut: {
        auto const signed_out = co_await manager.sign_out();
        EXPECT_OK(signed_out);
        break;
    }
    }
}

// A second change lands while the first is still re-warming the speech connection: the
// event the first sends afterwards must describe the session as it is by then, or the main
// window shows an account state that no longer holds.
TEST_F(SessionChanges, AuthStateEventDescribesTheSessionAsItIsWhenSent)
{
    struct Case {
        std::string_view name;
        Change first;
        Change meanwhile;
    };
    Case const cases[] = {
        {"refresh, signed out meanwhile", Change::Refresh, Change::SignOut},
        {"refresh, refreshed again meanwhile", Change::Refresh, Change::Refresh},
        {"sign-out, signed in meanwhile", Change::SignOut, Change::SignIn},
        {"sign-in, signed out meanwhile", Change::SignIn, Change::SignOut},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        sign_in();
        // Runs the second change inside the first one's re-warm, that is after the first has
        // persisted and before it has sent its event. The second change re-warms as well but must
        // not trigger the hook again; the count of two events below confirms this.
        rewarmer.during_next_rewarm = [&]() -> asio::awaitable<void> {
            auto token = token_for({{"sub", "user-1"}, {"email", "meanwhile@example.com"}});
            co_await make_change(manager(), c.meanwhile, std::move(token));
        };

        run_awaitable(make_change(manager(), c.first, token_for({{"sub", "user-1"}, {"email", "first@example.com"}})));

        // The inner change finishes first, so its event comes first and back() is the one from the
        // outer change. For a refresh with a sign-out in the middle, that last event must say
        // signed out, although the refresh itself succeeded.
        auto const sent = events.recorded.events_named("auth-state-changed");
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent.back().payload, run_awaitable(manager().auth_state()).to_json_value());
    }
}

TEST_F(SessionChanges, NoAccountEventWhileADictationIsInProgress)
{
    using Enter = core::RecordingGuardState (*)();
    // Recording and injecting text are both part of a dictation, and each of them must hold the
    // event back.
    for (Enter enter : {&core::enter_recording, &core::enter_injecting}) {
        auto const rewarms_before = rewarmer.settings().size();
        // The guard is set through free functions and is not tied to this fixture, so exit_to_idle
        // has to run before the next round and before other tests that expect events.
        enter();
        auto const state = run_awaitable(manager().activate_tokens(ana_token(), "refresh-1"));
        ASSERT_TRUE(state.has_value());
        EXPECT_TRUE(state->is_signed_in);
        ASSERT_TRUE(
            run_awaitable(manager().apply_refreshed_tokens({ana_token(), "refresh-2"}, "refresh-1")).has_value());
        ASSERT_TRUE(run_awaitable(manager().sign_out()).has_value());
        core::exit_to_idle();

        // Skipped events are not sent later, and the rest of each change went ahead.
        EXPECT_EQ(events.recorded.events(), std::vector<support::EmittedEvent>{});
        // Three changes, three re-warms: a dictation holds back the event but not the work.
        EXPECT_EQ(rewarmer.settings().size(), rewarms_before + 3);
    }
}

TEST_F(SessionChanges, EventThatCannotBeSentIsLoggedAndTheChangeSucceeds)
{
    // Makes sending fail. By then the tokens are already persisted, so the failure is only logged
    // at debug level and the caller still gets the new state.
    events.recorded.fail_with("window gone");
    support::LogCapture log;

    auto const state = run_awaitable(manager().activate_tokens(ana_token(), "refresh-1"));

    ASSERT_TRUE(state.has_value());
    EXPECT_TRUE(log.contains(devlog::Level::Debug, "Failed to emit auth-state-changed: window gone"));
}

TEST_F(SessionChanges, PersistFailureStopsEachChangeButKeepsTheSessionInMemory)
{
    sign_in();
    // Set after sign_in(), which needs a working store.
    token_store->fail_writes(true);
    auto const next = token_for({{"sub", "user-2"}, {"email", "bo@example.com"}});

    auto const signed_in = run_awaitable(manager().activate_tokens(next, "refresh-2"));
    ASSERT_FALSE(signed_in.has_value());
    EXPECT_EQ(signed_in.error().kind(), AppError::Kind::Config);
    EXPECT_EQ(run_awaitable(manager().access_token()), next);

    // Names "refresh-2", the token of the sign-in that has just failed to persist. Had that
    // sign-in not stayed in memory, this call would return Superseded as a value and the check for
    // an error would fail. The next refresh builds on "refresh-3" in the same way.
    auto const quiet = run_awaitable(manager().apply_refreshed_tokens_quietly({ana_token(), "refresh-3"}, "refresh-2"));
    ASSERT_FALSE(quiet.has_value());
    EXPECT_EQ(run_awaitable(manager().refresh_token()), "refresh-3");

    auto const refreshed = run_awaitable(manager().apply_refreshed_tokens({ana_token(), "refresh-4"}, "refresh-3"));
    ASSERT_FALSE(refreshed.has_value());
    EXPECT_EQ(run_awaitable(manager().refresh_token()), "refresh-4");

    // Signing out fails as well, yet the user is signed out in memory and the old token is no
    // longer in use for this run.
    ASSERT_FALSE(run_awaitable(manager().sign_out()).has_value());
    EXPECT_FALSE(run_awaitable(manager().is_authenticated()));

    // Nothing went past the failed persist: no analytics, invalidation, re-warm or event.
    EXPECT_EQ(journal.lines(), (Lines{"persist", "persist", "persist", "persist"}));
    EXPECT_EQ(events.recorded.events(), std::vector<support::EmittedEvent>{});
}

TEST_F(SessionChanges, SignOutWithAnUnsavableSettingsFile)
{
    sign_in();
    support::write_text_file(temp_dir.path() / "elsewhere", "");
    // The folder exists here because sign_in() has saved the settings, and a file cannot be
    // renamed over a folder, so it has to be removed first.
    std::filesystem::remove_all(data_path);
    std::filesystem::rename(temp_dir.path() / "elsewhere", data_path);

    auto const signed_out = run_awaitable(manager().sign_out());

    ASSERT_FALSE(signed_out.has_value());
    // The error comes from saving the file and not from the credential store, so this covers the
    // second half of persist, where a failure must stop the later steps just the same.
    EXPECT_TRUE(signed_out.error().to_string().starts_with("Config error: Failed to save store: "));
    EXPECT_FALSE(run_awaitable(manager().is_authenticated()));
    // Analytics still carry the user id and the main window hears nothing.
    EXPECT_EQ(journal.lines(), Lines{"persist"});
    EXPECT_EQ(events.recorded.events(), std::vector<support::EmittedEvent>{});
}

}
}
