#pragma once

#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>

#include "auth/auth_state.h"
#include "auth/token_pair.h"
#include "core/app_handle.h"
#include "core/result.h"
#include "runtime/rw_lock.h"
#include "settings/app_settings.h"
#include "settings/enums.h"

namespace parlavo::core {
class EventSink;
}

namespace parlavo::auth {
class Rewarmer;
}

// The signed-in user's session: the access and refresh token of the hosted authentication
// service, the email claim of the access token, and the account mode and onboarding flag
// read once from the stored settings. Built once at start-up (before the tray and
// analytics) and shared by reference until exit; every token change goes through it:
//
//   - a sign-in (e-mail command, deep-link callback, Google poll) calls activate_tokens:
//     persist, tell analytics, re-warm the speech connection, send "auth-state-changed";
//     a callback link that comes after it is no longer waited for (CallbackGate);
//   - the session check calls apply_refreshed_tokens (persist, re-warm, event), the
//     background refresh apply_refreshed_tokens_quietly (persist, drop the cached speech
//     credential); both store the new pair only while the session still holds the refresh
//     token that was sent, so a late refresh never brings back a session that was signed
//     out or refreshed meanwhile;
//   - sign_out clears the pair, closes the callback gate, tells analytics, drops the speech
//     credential, re-warms and sends the event; sign_out_if_current does so only while the
//     session still holds a given refresh token, so that a sign-out decided for a failing
//     session never ends the one that replaced it.
// Every "auth-state-changed" describes the session as it is when it is sent: another change
// may land while one is still persisting or re-warming.
// The tokens live in the credential store; the settings file keeps only the account mode.
// "auth-state-changed" is skipped, not deferred, while a dictation is in progress.
//
// Threads: the members are coroutines for the runtime thread; the session is guarded by an
// async read-write lock that is held exclusively only while fields are assigned, and shared
// while they are copied or persisted (file work runs on the blocking pool). No lock is held
// across a request, the re-warm, the credential invalidation or the event.
namespace parlavo::auth {

class AccountAnalytics;
class CallbackGate;
class CredentialCache;

// What became of a refreshed pair handed to the manager.
enum class RefreshApplied {
    Stored,
    // The session no longer held the refresh token that was sent (signed out or refreshed
    // meanwhile): the pair was dropped.
    Superseded,
};

// What became of a sign-out asked for one particular session.
enum class SignOutApplied {
    SignedOut,
    // The session no longer held that session's refresh token: nothing was changed.
    Superseded,
};

class AuthManager {
public:
    // The other long-lived objects the manager tells about session changes; each outlives it.
    struct Links {
        auth::Rewarmer& rewarmer;
        CredentialCache& credentials;
        AccountAnalytics& analytics;
        core::EventSink& events;
        boost::asio::thread_pool::executor_type blocking;
        // Closed by every sign-in and sign-out, so that no callback link acts after them.
        CallbackGate& callback_gate;
    };

    // Reads the stored settings and the credential store (blocking; never fails: anything
    // unreadable counts as absent). `app` outlives the manager.
    AuthManager(core::AppHandle const& app, Links links);
    AuthManager(AuthManager const&) = delete;
    AuthManager& operator=(AuthManager const&) = delete;

    boost::asio::awaitable<bool> is_authenticated() const;
    boost::asio::awaitable<std::string> access_token() const;
    boost::asio::awaitable<std::string> refresh_token() const;
    boost::asio::awaitable<settings::AuthMode> auth_mode() const;
    boost::asio::awaitable<bool> onboarding_completed() const;
    boost::asio::awaitable<AuthState> auth_state() const;

    // Writes the session's pair to the credential store and its account mode into
    // the stored settings record (an unreadable stored record is replaced by the
    // defaults). The settings file is left alone when the credential store fails.
    [[nodiscard]] boost::asio::awaitable<Result<void>> persist() const;
    // The stored settings record (defaults when unreadable, no migration) carrying the
    // session's tokens and account mode.
    boost::asio::awaitable<settings::AppSettings> settings_with_tokens() const;

    // The session changes below, and persist above, are [[nodiscard]]: a coroutine that is
    // called but never awaited does nothing at all.

    // The sign-in path. On a persist failure the new tokens stay in memory and the error is
    // returned before analytics, re-warm and event.
    [[nodiscard]] boost::asio::awaitable<Result<AuthState>> activate_tokens(std::string access_token,
                                                                            std::string refresh_token);
    // The refresh path of the session check: persist, re-warm, event; no analytics.
    [[nodiscard]] boost::asio::awaitable<Result<RefreshApplied>> apply_refreshed_tokens(TokenPair refreshed,
                                                                                        std::string sent_refresh_token);
    // The background refresh's path: persist and drop the cached speech credential; no
    // event, no analytics, no re-warm.
    [[nodiscard]] boost::asio::awaitable<Result<RefreshApplied>> apply_refreshed_tokens_quietly(
        TokenPair refreshed, std::string sent_refresh_token);
    // Clears the session. On a persist failure the session stays signed out in memory and
    // the error is returned before analytics, invalidation, re-warm and event.
    [[nodiscard]] boost::asio::awaitable<Result<void>> sign_out();
    // Signs out as sign_out does, but only while the session holds `refresh_token` (checked
    // and cleared in one hold of the lock); an empty token never matches.
    [[nodiscard]] boost::asio::awaitable<Result<SignOutApplied>> sign_out_if_current(std::string refresh_token);

private:
    struct Session {
        std::string access_token;
        std::string refresh_token;
        std::optional<std::string> email;
        settings::AuthMode auth_mode = settings::AuthMode::Proxy;
        bool onboarding_completed = false;

        void clear_tokens()
        {
            access_token.clear();
            refresh_token.clear();
            email.reset();
        }
    };

    // Replaces the pair when the session still holds `sent_refresh_token`.
    boost::asio::awaitable<RefreshApplied> store_refreshed(TokenPair const& refreshed,
                                                           std::string const& sent_refresh_token);
    // What follows clearing the session: persist, analytics, credential, re-warm, event.
    boost::asio::awaitable<Result<void>> finish_sign_out();
    boost::asio::awaitable<void> rewarm();
    // Sends the session's state as it is now.
    boost::asio::awaitable<void> send_auth_state() const;

    core::AppHandle const& m_app;
    Links m_links;
    mutable runtime::RwLock m_lock;
    Session m_session;
};

}
