/*
 * Holds what several commands share for choosing the API base, loading the settings and shaping
 * JSON replies.
 */
#include "commands/command_support.h"

#include "commands/command_context.h"
#include "deployment/values.h"
#include "settings/endpoint_rules.h"
#include "settings/load_settings_async.h"

namespace parlavo::commands {

std::string api_base(CommandContext const& context, settings::AppSettings const& settings)
{
    auto base = settings::effective_api_base_url(settings);
    // Only the built-in address is swapped for the context's default; another proxy address passes
    // through unchanged.
    if (base == deployment::api_base_url())
        return context.default_api_base;
    return base;
}

runtime::asio::awaitable<settings::AppSettings> load_settings_async(CommandContext const& context)
{
    co_return co_await settings::load_settings_async(context.app, context.blocking);
}

nlohmann::json settings_reply(settings::AppSettings record)
{
    // The record was taken by value, so the caller keeps its tokens.
    record.access_token.clear();
    record.refresh_token.clear();
    return json_value_of(record.write_json());
}

// Malformed text gives a discarded JSON value instead of an exception.
nlohmann::json json_value_of(std::string const& text) { return nlohmann::json::parse(text, nullptr, false); }

}
