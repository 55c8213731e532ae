// The session changes of AuthManager: sign-in, the two refresh paths and sign-out, each
// telling the rest of the program in its own fixed order.
#include "auth/manager.h"

#include <nlohmann/json.hpp>

#include "auth/account_analytics.h"
#include "auth/callback_gate.h"
#include "auth/credential_cache.h"
#include "auth/jwt.h"
#include "auth/rewarm.h"
#include "core/events.h"
#include "core/recording_guard.h"
#include "devlog/log.h"

namespace parlavo::auth {

namespace {

constexpr std::string_view manager_transitions_log_target = "parlavo_lib::auth::manager";
// Analytics knows one account mode since direct mode was retired.
constexpr std::string_view analytics_auth_mode = "proxy";

nlohmann::json optional_text(std::optional<std::string> const& text)
{
    return text.has_value() ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

}

boost::asio::awaitable<Result<AuthState>> AuthManager::activate_tokens(std::string access_token,
                                                                       std::string refresh_token)
{
    // Whatever becomes of this sign-in, a browser sign-in or e-mail link still pending would
    // otherwise replace the account it brings.
    m_links.callback_gate.close();
    auto email = jwt_email_claim(access_token);
    bool onboarding_completed = false;
    {
        auto guard = co_await m_lock.async_write_lock();
        m_session.access_token = std::move(access_token);
        m_session.refresh_token = std::move(refresh_token);
        m_session.email = email;
        onboarding_completed = m_session.onboarding_completed;
    }
    CO_RETURN_IF_ERROR(co_await persist());
    PLOG_INFO(manager_transitions_log_target, "AuthManager: tokens persisted");

    {
        auto guard = co_await m_lock.async_read_lock();
        auto& analytics = m_links.analytics;
        analytics.set_user_id(jwt_subject_claim(m_session.access_token));
        analytics.set_account_properties(std::string(analytics_auth_mode), true);
        analytics.identify({{"email", optional_text(m_session.email)}});
        bool const has_email = m_session.email.has_value() && !m_session.email->empty();
        analytics.track("sign_in", {{"method", has_email ? "email" : "google"}});
    }

    co_await rewarm();
    co_await send_auth_state();
    co_return AuthState{.is_signed_in = true, .email = std::move(email), .onboarding_completed = onboarding_completed};
}

boost::asio::awaitable<Result<RefreshApplied>> AuthManager::apply_refreshed_tokens(TokenPair refreshed,
                                                                                   std::string sent_refresh_token)
{
    auto const stored = co_await store_refreshed(refreshed, sent_refresh_token);
    if (stored == RefreshApplied::Superseded)
        co_return RefreshApplied::Superseded;
    CO_RETURN_IF_ERROR(co_await persist());
    PLOG_INFO(manager_transitions_log_target, "AuthManager: tokens refreshed");

    co_await rewarm();
    co_await send_auth_state();
    co_return RefreshApplied::Stored;
}

boost::asio::awaitable<Result<RefreshApplied>> AuthManager::apply_refreshed_tokens_quietly(
    TokenPair refreshed, std::string sent_refresh_token)
{
    auto const stored = co_await store_refreshed(refreshed, sent_refresh_token);
    if (stored == RefreshApplied::Superseded)
        co_return RefreshApplied::Superseded;
    CO_RETURN_IF_ERROR(co_await persist());
    co_await m_links.credentials.invalidate();
    PLOG_INFO(manager_transitions_log_target, "AuthManager: tokens refreshed quietly (no pipeline re-warm)");
    co_return RefreshApplied::Stored;
}

boost::asio::awaitable<Result<void>> AuthManager::sign_out()
{
    m_links.callback_gate.close();
    {
        auto guard = co_await m_lock.async_write_lock();
        m_session.clear_tokens();
    }
    co_return co_await finish_sign_out();
}

boost::asio::awaitable<Result<SignOutApplied>> AuthManager::sign_out_if_current(std::string refresh_token)
{
    {
        // Checked and cleared in one hold, like a refreshed pair: a sign-out or sign-in that
        // got in first has replaced the refresh token, and the session this sign-out was
        // meant for is already gone.
        auto guard = co_await m_lock.async_write_lock();
        if (refresh_token.empty() || m_session.refresh_token != refresh_token)
            co_return SignOutApplied::Superseded;
        m_session.clear_tokens();
    }
    m_links.callback_gate.close();
    CO_RETURN_IF_ERROR(co_await finish_sign_out());
    co_return SignOutApplied::SignedOut;
}

boost::asio::awaitable<Result<void>> AuthManager::finish_sign_out()
{
    CO_RETURN_IF_ERROR(co_await persist());
    PLOG_INFO(manager_transitions_log_target, "AuthManager: signed out, tokens cleared");

    auto& analytics = m_links.analytics;
    analytics.track("sign_out", nlohmann::json::object());
    analytics.set_user_id(std::nullopt);
    analytics.set_account_properties(std::string(analytics_auth_mode), false);
    co_await m_links.credentials.invalidate();

    co_await rewarm();
    co_await send_auth_state();
    co_return Result<void>{};
}

boost::asio::awaitable<RefreshApplied> AuthManager::store_refreshed(TokenPair const& refreshed,
                                                                    std::string const& sent_refresh_token)
{
    auto email = jwt_email_claim(refreshed.access_token);
    {
        // Checked and written in one hold: a sign-out or another refresh that got in first
        // has replaced the refresh token, and this pair belongs to a session that is gone.
        // An empty token never matches, since a signed-out session holds exactly that.
        auto guard = co_await m_lock.async_write_lock();
        if (!sent_refresh_token.empty() && m_session.refresh_token == sent_refresh_token) {
            m_session.access_token = refreshed.access_token;
            m_session.refresh_token = refreshed.refresh_token;
            m_session.email = std::move(email);
            co_return RefreshApplied::Stored;
        }
    }
    PLOG_INFO(manager_transitions_log_target,
              "AuthManager: refreshed tokens dropped, the session changed while they were requested");
    co_return RefreshApplied::Superseded;
}

boost::asio::awaitable<void> AuthManager::rewarm()
{
    auto settings = co_await settings_with_tokens();
    co_await m_links.rewarmer.invalidate_and_rewarm(std::move(settings));
}

boost::asio::awaitable<void> AuthManager::send_auth_state() const
{
    // Read at the last moment: another change may have landed while this one was persisting
    // or re-warming, and the main window must not be left showing a state that is gone.
    auto const state = co_await auth_state();
    // A dictation in progress must not be disturbed by the main window; the event is
    // dropped, not kept for later.
    if (core::dictation_in_progress())
        co_return;
    auto sent = m_links.events.emit_event_to("main", "auth-state-changed", state.to_json_value());
    if (!sent.has_value())
        PLOG_DEBUG(manager_transitions_log_target, "Failed to emit auth-state-changed: {}", sent.error().message);
}

}
