/*
 * Takes a sign-in callback link from raw text to a signed-in session or a reported failure. The
 * handler splits the link, checks its address, reads the query, asks the gate for admission and
 * then follows one outcome: an error first, then a code, then a token pair. The last two go on in
 * a spawned coroutine that activates the tokens. The order matters because admission ends the
 * pending flow, so whatever can be refused without ending it is checked before.
 */
#include "auth/callback.h"

#include <fmt/format.h>

#include "auth/callback_gate.h"
#include "auth/callback_url.h"
#include "auth/form_urlencoded.h"
#include "auth/manager.h"
#include "auth/sign_in_outcome.h"
#include "devlog/log.h"
#include "runtime/spawn.h"

namespace parlavo::auth {
namespace {

namespace asio = boost::asio;

constexpr std::string_view callback_log_target = "parlavo_lib::auth";

// The listener picks links by prefix; "parlavo://auth/callbackx" or a userinfo before the
// host must not pass for a callback.
bool is_callback_address(UrlParts const& parts)
{
    return parts.scheme == "parlavo" && parts.authority == "auth" && parts.path == "/callback";
}

// Says which tokens came, never what they are.
void log_token_flow(std::string_view access_token, std::string_view refresh_token)
{
    PLOG_INFO(callback_log_target, "Auth callback: token flow, access_token present={}, refresh_token present={}",
              !access_token.empty(), !refresh_token.empty());
}

void report_activation_failure(CallbackLinks const& links, std::string_view log_text, AppError const& error)
{
    // The error goes both to the log and to the main window, under one event code for the token
    // flow and the PKCE flow.
    PLOG_ERROR(callback_log_target, "{}: {}", log_text, error);
    emit_auth_error(links.events, "token_store_error", fmt::format("Failed to save session: {}", error));
}

}

Result<void> handle_auth_callback(CallbackLinks const& links, std::string_view url)
{
    PLOG_INFO(callback_log_target, "Auth callback received (url length={})", url.size());
    auto const parts = split_url(url);
    if (!parts.has_value())
        return make_error(AppError::config(fmt::format("Invalid callback URL: {}", parts.error())));
    if (!is_callback_address(*parts))
        return make_error(AppError::config("Invalid callback URL: not a parlavo://auth/callback link"));

    auto const pairs = parse_form_pairs(parts->query);
    auto const error = first_form_value(pairs, "error");
    auto code = first_form_value(pairs, "code");
    // A missing token and an empty one become the same empty string. A missing refresh token does
    // not stop the flow here; the empty string is passed on to the activation.
    auto access_token = first_form_value(pairs, "access_token").value_or("");
    auto refresh_token = first_form_value(pairs, "refresh_token").value_or("");
    // Admitting a callback completes the pending flow; one that brings nothing to act on
    // must not use it up while the user is still finishing the sign-in in the browser.
    if (!error && !code && access_token.empty()) {
        log_token_flow(access_token, refresh_token);
        return make_error(AppError::config("Missing access_token or code in callback"));
    }
    // A refusal returns success, so the listener has no error to log for it. Past this point the
    // flow is used up whatever happens next, and a second callback needs a newly started flow.
    if (!links.gate.admit()) {
        PLOG_WARN(callback_log_target, "Auth callback dropped: no sign-in started by this program is waiting for one");
        return {};
    }

    // An error outranks a code or tokens in the same link, so nothing is activated from a link
    // that carries both.
    if (error) {
        // Without a description the error code itself serves as the message: "error=access_denied"
        // alone reports "access_denied" twice.
        auto const message = first_form_value(pairs, "error_description").value_or(*error);
        // The texts came from outside and may carry anything; they go to the user, not the log.
        PLOG_WARN(callback_log_target, "Auth callback received an error outcome");
        emit_auth_error(links.events, *error, message);
        bring_main_window_forward(links.windows);
        return {};
    }

    if (code) {
        // Taking the verifier empties its slot, so it must come after admission; a dropped
        // callback would otherwise cost the pending sign-in its verifier.
        auto verifier = links.gate.take_pkce_verifier();
        if (!verifier.has_value())
            return make_error(AppError::config("Received auth code but no PKCE verifier stored"));
        PLOG_INFO(callback_log_target, "Auth callback: exchanging PKCE code for tokens");
        // The coroutine takes its parameters by value and so owns the links, code and verifier;
        // the handler returns, and its own arguments may go away, before the exchange is finished.
        runtime::spawn(links.executor, exchange_pkce_code(links, std::move(*code), std::move(*verifier)),
                       "auth-pkce-exchange");
        return {};
    }

    log_token_flow(access_token, refresh_token);
    runtime::spawn(links.executor, complete_token_callback(links, std::move(access_token), std::move(refresh_token)),
                   "auth-token-callback");
    return {};
}

asio::awaitable<void> complete_token_callback(CallbackLinks links, std::string access_token, std::string refresh_token)
{
    auto const activated = co_await links.auth.activate_tokens(std::move(access_token), std::move(refresh_token));
    if (activated.has_value())
        PLOG_INFO(callback_log_target, "Auth callback: token flow completed");
    else
        report_activation_failure(links, "Failed to activate tokens", activated.error());
    // Reached after success and failure alike, so the user sees either the signed-in window or the
    // error just sent to it.
    bring_main_window_forward(links.windows);
}

asio::awaitable<void> exchange_pkce_code(CallbackLinks links, std::string code, std::string verifier)
{
    auto tokens = co_await links.hosted_auth.exchange_code_for_tokens(std::move(code), std::move(verifier));
    if (!tokens.has_value()) {
        PLOG_ERROR(callback_log_target, "PKCE code exchange failed: {}", tokens.error());
        emit_auth_error(links.events, "code_exchange_error", fmt::format("Authentication failed: {}", tokens.error()));
    } else {
        // The new pair takes the same path as tokens that came in the link itself, so both kinds
        // of sign-in store their session alike.
        auto const activated =
            co_await links.auth.activate_tokens(std::move(tokens->access_token), std::move(tokens->refresh_token));
        if (activated.has_value())
            PLOG_INFO(callback_log_target, "PKCE auth completed: switched to proxy mode");
        else
            report_activation_failure(links, "Failed to activate PKCE tokens", activated.error());
    }
    bring_main_window_forward(links.windows);
}

}
