/*
 * Waits for a browser sign-in to finish and turns its outcome into a session or an error event.
 * One request is classified as pending, finished or failed; a loop repeats it while it is pending;
 * the next layer hands the tokens to the account manager, and the outermost coroutine reports. The
 * inner coroutines borrow the links and the poll identifier by reference, which holds because the
 * outermost one owns both and awaits each call to its end.
 */
#include "auth/google_poll.h"

#include <optional>

#include <fmt/format.h>

#include "auth/manager.h"
#include "auth/sign_in_outcome.h"
#include "backend/endpoint.h"
#include "backend/replies.h"
#include "devlog/log.h"
#include "runtime/clock.h"

namespace parlavo::auth {
namespace {

namespace asio = boost::asio;

constexpr std::string_view google_poll_log_target = "parlavo_lib::commands";
constexpr std::string_view error_code = "poll_timeout";

// One poll request: none while the sign-in is pending, else the finished sign-in's tokens.
asio::awaitable<Result<std::optional<backend::PollResponse>>> ask_once(std::string url,
                                                                       std::chrono::milliseconds timeout)
{
    auto const client = backend::client_or_default(timeout);
    net::HttpRequest request(net::HttpMethod::Get, std::move(url));
    auto reply = co_await client.send(std::move(request));
    if (!reply.has_value())
        co_return make_error(AppError::config(fmt::format("Poll request failed: {}", reply.error().text())));
    // 202 is itself a success status, so it has to be singled out before the general check;
    // otherwise a pending answer would go on to be read as tokens.
    if (reply->status() == 202)
        co_return std::optional<backend::PollResponse>();
    if (!reply->is_success())
        co_return make_error(
            AppError::config(fmt::format("Poll failed ({}): {}", reply->status_text(), reply->text())));
    auto tokens = backend::read_reply<backend::PollResponse>(*reply);
    if (!tokens.has_value())
        co_return make_error(AppError::config(fmt::format("Failed to parse poll response: {}", tokens.error().text())));
    co_return std::optional<backend::PollResponse>(std::move(*tokens));
}

// The tokens of the finished sign-in, none after the last pending answer, or the failure.
asio::awaitable<Result<std::optional<backend::PollResponse>>> wait_for_tokens(GooglePollLinks const& links,
                                                                              std::string const& poll_id)
{
    for (int attempts = 0; attempts < links.timings.google_poll_attempts; ++attempts) {
        // The pause comes before the request, so even the first question waits one delay. With 60
        // attempts 5 s apart the pauses alone make 300 s; the time of the requests comes on top.
        co_await links.clock.sleep_for(links.timings.google_poll_delay);
        auto const settings = co_await links.auth.settings_with_tokens();
        auto url = backend::endpoint_url(links.api_base_url(settings), backend::paths::auth_poll) + poll_id;
        auto answer = co_await ask_once(std::move(url), links.timings.google_poll_request_timeout);
        // The outer layer is empty on a failure, the inner one on a pending answer. Only the
        // pending answer lets the loop go on.
        if (!answer.has_value() || answer->has_value())
            co_return answer;
    }
    co_return std::optional<backend::PollResponse>();
}

// True once signed in; false after the last pending answer.
asio::awaitable<Result<bool>> sign_in(GooglePollLinks const& links, std::string const& poll_id)
{
    CO_ASSIGN_OR_RETURN(auto tokens, co_await wait_for_tokens(links, poll_id));
    if (!tokens.has_value())
        co_return false;
    // A failed activation leaves by the same path as a failed request, so the user sees both under
    // the code "poll_timeout".
    CO_RETURN_IF_ERROR(
        co_await links.auth.activate_tokens(std::move(tokens->access_token), std::move(tokens->refresh_token)));
    co_return true;
}

}

asio::awaitable<void> poll_google_sign_in(GooglePollLinks links, std::string poll_id)
{
    auto const signed_in = co_await sign_in(links, poll_id);
    // Withdrawn before the error event is emitted, so the callback link is already given up when
    // the window hears of the failure.
    if (!signed_in.has_value() || !*signed_in)
        links.callback_gate.withdraw(links.browser_sign_in);
    if (!signed_in.has_value()) {
        PLOG_WARN(google_poll_log_target, "Google OAuth poll error: {}", signed_in.error());
        emit_auth_error(links.events, error_code, fmt::format("Authentication timed out: {}", signed_in.error()));
        co_return;
    }
    if (!*signed_in) {
        PLOG_WARN(google_poll_log_target, "Google OAuth poll: timed out after 5 minutes");
        emit_auth_error(links.events, error_code, "Authentication timed out. Please try again.");
        co_return;
    }
    PLOG_INFO(google_poll_log_target, "Google OAuth poll: tokens received, session activated");
    bring_main_window_forward(links.windows);
}

}
