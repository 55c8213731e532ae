/*
 * Small commands that report application state or hand one action to the shell, the analytics or
 * the system. Those returning Task are coroutines, while those returning CommandResult finish
 * within the call and must not wait for anything. Commands with nothing to report answer null.
 */
#include <fmt/format.h>

#include "analytics/system_info.h"
#include "commands/command_bodies.h"
#include "commands/command_context.h"
#include "commands/command_support.h"
#include "devlog/log.h"
#include "pipeline/orchestrator.h"
#include "platform/system_handler.h"
#include "settings/style_catalogue.h"
#include "shell/shell.h"

namespace parlavo::commands {

Task get_pipeline_state(CommandContext& context, Arguments)
{
    co_return nlohmann::json(pipeline::state_name(context.pipeline->state()));
}

Task get_style_categories(CommandContext&, Arguments)
{
    std::string text;
    // The catalogue is written as JSON text and then read back into a value, because a command
    // replies with a JSON value.
    settings::write_json(text, settings::build_style_categories());
    co_return json_value_of(text);
}

// Answers true without querying the system.
Task check_accessibility(CommandContext&, Arguments) { co_return nlohmann::json(true); }

Task open_accessibility_settings(CommandContext& context, Arguments)
{
    // The ms-settings scheme is Windows' own: the URI opens the Ease of Access pages of the
    // Settings app.
    auto opened = context.system_handler.open_with_system_handler("ms-settings:easeofaccess");
    if (!opened.has_value())
        co_return make_error(AppError::config(fmt::format("Failed to open System Settings: {}", opened.error())));
    co_return nlohmann::json(nullptr);
}

CommandResult track_event(CommandContext& context, Arguments const& arguments)
{
    context.analytics.track(arguments.text("eventName"), arguments.value("properties"));
    return nlohmann::json(nullptr);
}

// Logging the page's message is the command's whole purpose.
CommandResult log_from_frontend(CommandContext&, Arguments const& arguments)
{
    PLOG_INFO(log_target, "[frontend] {}", arguments.text("message"));
    return nlohmann::json(nullptr);
}

CommandResult get_platform(CommandContext&, Arguments const&) { return nlohmann::json(analytics::platform_name()); }

CommandResult get_system_locale(CommandContext& context, Arguments const&)
{
    // The callback is optional, and calling an empty std::function would throw. Both a missing
    // callback and one that returns no language end in "en".
    auto language = context.preferred_ui_language ? context.preferred_ui_language() : std::nullopt;
    return nlohmann::json(language.value_or("en"));
}

CommandResult restart_app(CommandContext& context, Arguments const&)
{
    context.shell.restart_process();
    return nlohmann::json(nullptr);
}

CommandResult get_network_status(CommandContext& context, Arguments const&)
{
    // Reports the monitor's view at this moment; no request is sent to find out.
    return nlohmann::json(context.network->is_online());
}

CommandResult answer_true(CommandContext&, Arguments const&) { return nlohmann::json(true); }

CommandResult answer_null(CommandContext&, Arguments const&) { return nlohmann::json(nullptr); }

}
