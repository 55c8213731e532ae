/*
 * Carries out the account commands: reading the session state, signing in by password or through
 * the browser, and signing out. A failing step ends its command with that step's error. The
 * password path hands its tokens straight to the auth manager and returns the new state, whereas
 * the browser paths return null once the page is open and the callback gate expects an answer,
 * before the user has signed in.
 */
#include <fmt/format.h>

#include "analytics/uuid.h"
#include "auth/callback_gate.h"
#include "auth/google_poll.h"
#include "auth/hosted_auth.h"
#include "auth/manager.h"
#include "backend/endpoint.h"
#include "commands/command_bodies.h"
#include "commands/command_context.h"
#include "commands/command_support.h"
#include "devlog/log.h"
#include "platform/system_handler.h"
#include "runtime/spawn.h"
#include "shell/shell.h"

namespace parlavo::commands {

namespace {

// The query string is already begun here, so a further parameter has to be joined with "&", as the
// poll command does.
constexpr std::string_view google_page = "/auth/google?redirect_to=parlavo%3A%2F%2Fauth%2Fcallback";

Result<void> open_in_browser(CommandContext& context, std::string const& url)
{
    auto opened = context.system_handler.open_with_system_handler(url);
    if (!opened.has_value())
        return make_error(AppError::config(fmt::format("Failed to open browser: {}", opened.error())));
    return {};
}

}

Task get_auth_state(CommandContext& context, Arguments)
{
    auto const state = co_await context.auth->auth_state();
    co_return json_value_of(state.write_json());
}

Task sign_in_with_email(CommandContext& context, Arguments arguments)
{
    auth::HostedAuth const service(context.hosted_auth);
    CO_ASSIGN_OR_RETURN(auto tokens,
                        co_await service.sign_in_with_password(arguments.text("email"), arguments.text("password")));
    // An error here does not undo the sign-in: if persisting fails, the manager keeps the new
    // tokens in memory.
    CO_ASSIGN_OR_RETURN(auto state, co_await context.auth->activate_tokens(std::move(tokens.access_token),
                                                                           std::move(tokens.refresh_token)));
    co_return json_value_of(state.write_json());
}

Task open_google_sign_in(CommandContext& context, Arguments)
{
    auto const settings = co_await load_settings_async(context);
    CO_RETURN_IF_ERROR(open_in_browser(context, backend::endpoint_url(api_base(context, settings), google_page)));
    // Reached only once the browser has opened, so a failed launch leaves the gate as it was.
    context.callback_gate.expect(auth::CallbackFlow::BrowserSignIn);
    co_return nlohmann::json(nullptr);
}

Task sign_in_with_google_poll(CommandContext& context, Arguments)
{
    auto const settings = co_await load_settings_async(context);
    // The same identifier goes into the page address and to the poll, which ties the two together.
    auto const poll_id = analytics::new_uuid_v4();
    auto const url =
        fmt::format("{}&poll_id={}", backend::endpoint_url(api_base(context, settings), google_page), poll_id);
    CO_RETURN_IF_ERROR(open_in_browser(context, url));
    auto const browser_sign_in = context.callback_gate.expect(auth::CallbackFlow::BrowserSignIn);

    // These links and the lambda refer to context, and the spawned poll can outlast this command,
    // so context must live until the poll ends.
    auth::GooglePollLinks links{
        .auth = *context.auth,
        .events = context.shell,
        .windows = context.shell,
        .clock = context.clock,
        .timings = context.auth_timings,
        .callback_gate = context.callback_gate,
        .browser_sign_in = browser_sign_in,
        .api_base_url = [&context](settings::AppSettings const& current) { return api_base(context, current); },
    };
    runtime::spawn(context.runtime, auth::poll_google_sign_in(std::move(links), poll_id), "poll_google_sign_in");
    co_return nlohmann::json(nullptr);
}

Task sign_out(CommandContext& context, Arguments)
{
    PLOG_INFO(log_target, "sign_out invoked from frontend command");
    CO_RETURN_IF_ERROR(co_await context.auth->sign_out());
    co_return nlohmann::json(nullptr);
}

}
