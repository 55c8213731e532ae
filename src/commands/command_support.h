#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "runtime/awaitable.h"
#include "settings/app_settings.h"

// Small pieces every command body shares: the log target, the API base of a settings
// record, the settings read off the runtime thread, and the JSON forms of replies.
namespace parlavo::commands {

struct CommandContext;

inline constexpr std::string_view log_target = "parlavo_lib::commands";

// The settings' proxy_url when it is set and not local, else the program's own API base;
// trailing "/" characters are kept (endpoint_url drops them before a path).
std::string api_base(CommandContext const& context, settings::AppSettings const& settings);

// load_settings on the blocking pool; the defaults when that fails.
runtime::asio::awaitable<settings::AppSettings> load_settings_async(CommandContext const& context);

// The record as the pages receive it: every key, the session's tokens as empty texts (the
// pages learn about the session from the account commands only).
nlohmann::json settings_reply(settings::AppSettings record);

// A record's own compact JSON text as a value.
nlohmann::json json_value_of(std::string const& text);

}
