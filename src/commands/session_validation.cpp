/*
 * Decides whether the stored session still holds and answers with the resulting sign-in state. A
 * token close to its expiry is refreshed first, then the resulting token is used to obtain a
 * credential. Success starts the speech warm-up and reports the current state. Failure signs the
 * user out only when the token is also about to expire, so that a passing backend fault does not
 * end a session with a fresh token.
 */
#include "auth/credentials.h"
#include "auth/hosted_auth.h"
#include "auth/jwt.h"
#include "auth/manager.h"
#include "commands/command_bodies.h"
#include "commands/command_context.h"
#include "commands/command_support.h"
#include "commands/follow_up_tasks.h"
#include "devlog/log.h"

namespace parlavo::commands {

namespace {

// Shared by the refresh and the sign-out decision: a token with 20 seconds left counts as
// expiring, one with 300 seconds left does not.
constexpr std::int64_t expiry_margin_seconds = 60;

runtime::asio::awaitable<nlohmann::json> signed_out_reply(CommandContext& context)
{
    // Signed-out fields are set here instead of being read from the account manager, so the reply
    // does not depend on a successful sign-out; only the onboarding flag is looked up.
    auth::AuthState const state{.is_signed_in = false,
                                .email = std::nullopt,
                                .onboarding_completed = co_await context.auth->onboarding_completed()};
    co_return json_value_of(state.write_json());
}

runtime::asio::awaitable<nlohmann::json> current_reply(CommandContext& context)
{
    auto const state = co_await context.auth->auth_state();
    co_return json_value_of(state.write_json());
}

// Refreshes the session when its token is about to expire; returns the token to go on with.
runtime::asio::awaitable<std::string> refreshed_if_due(CommandContext& context, std::string token)
{
    if (!auth::jwt_expires_within(token, expiry_margin_seconds))
        co_return token;
    auto refresh_token = co_await context.auth->refresh_token();
    // Nothing to refresh with: the old token goes on, and validate_session judges it by the
    // credential request.
    if (refresh_token.empty())
        co_return token;
    PLOG_INFO(log_target, "Access token expired, attempting refresh...");
    auto refreshed = co_await auth::HostedAuth(context.hosted_auth).refresh_session(refresh_token);
    if (!refreshed.has_value()) {
        PLOG_WARN(log_target, "Token refresh failed: {}", refreshed.error());
        co_return token;
    }
    PLOG_INFO(log_target, "Token refreshed successfully");
    // Copied out before the next statement moves the whole result away.
    token = refreshed->access_token;
    auto applied =
        co_await context.auth->apply_refreshed_tokens(std::move(refreshed).value(), std::move(refresh_token));
    // A failed store is only logged; the caller still continues with the new token.
    if (!applied.has_value())
        PLOG_WARN(log_target, "Failed to store refreshed tokens: {}", applied.error());
    co_return token;
}

}

Task validate_session(CommandContext& context, Arguments)
{
    if (!co_await context.auth->is_authenticated())
        co_return co_await signed_out_reply(context);
    auto token = co_await refreshed_if_due(context, co_await context.auth->access_token());

    auto const settings = co_await load_settings_async(context);
    auto credential = co_await context.credentials->get_credential(api_base(context, settings), token);
    if (credential.has_value()) {
        spawn_warm_up_after_validation(context);
        co_return co_await current_reply(context);
    }
    // After a successful refresh this tests the new token, not the one the session started with.
    if (auth::jwt_expires_within(token, expiry_margin_seconds)) {
        PLOG_WARN(log_target, "validate_session: ensure_valid failed AND token expired — signing out: {}",
                  credential.error());
        // The reply is signed out whatever became of storing it.
        (void)co_await context.auth->sign_out();
        co_return co_await signed_out_reply(context);
    }
    PLOG_WARN(log_target, "Session validation failed but token still fresh, staying signed in: {}", credential.error());
    co_return co_await current_reply(context);
}

}
