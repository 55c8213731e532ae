/*
 * Starts the two e-mail flows that can end in a callback: sign-up and password recovery. Each
 * calls the hosted auth service first and tells the callback gate what to expect only after that
 * call succeeded, so that a failed request leaves the gate as it was.
 */
#include "auth/callback_gate.h"
#include "auth/hosted_auth.h"
#include "auth/manager.h"
#include "commands/command_bodies.h"
#include "commands/command_context.h"
#include "commands/command_support.h"

namespace parlavo::commands {

Task sign_up_with_email(CommandContext& context, Arguments arguments)
{
    auto const base = api_base(context, co_await load_settings_async(context));
    auth::HostedAuth const service(context.hosted_auth);
    CO_ASSIGN_OR_RETURN(
        auto tokens, co_await service.sign_up_with_password(arguments.text("email"), arguments.text("password"), base));
    // Success without tokens means that the address must be confirmed first; the reply then
    // carries no auth state.
    auth::SignUpOutcome outcome{.needs_confirmation = !tokens.has_value()};
    // The confirmation link of the e-mail comes back as a callback.
    if (outcome.needs_confirmation)
        context.callback_gate.expect(auth::CallbackFlow::SignUpConfirmation);
    if (tokens.has_value()) {
        // If activation fails, the command returns that error instead of an outcome, although the
        // sign-up itself went through.
        CO_ASSIGN_OR_RETURN(auto state, co_await context.auth->activate_tokens(std::move(tokens->access_token),
                                                                               std::move(tokens->refresh_token)));
        outcome.auth_state = std::move(state);
    }
    co_return json_value_of(outcome.write_json());
}

Task reset_password(CommandContext& context, Arguments arguments)
{
    auto const base = api_base(context, co_await load_settings_async(context));
    auth::HostedAuth const service(context.hosted_auth);
    CO_RETURN_IF_ERROR(co_await service.send_password_recovery(arguments.text("email"), base));
    context.callback_gate.expect(auth::CallbackFlow::PasswordReset);
    co_return nlohmann::json(nullptr);
}

}
