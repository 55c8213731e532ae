#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "runtime/awaitable.h"
#include "settings/app_settings.h"

// The fixed table of the commands the web interface may call: each command's name, the
// arguments it reads from the page's argument object, the objects the program supplies,
// whether it runs on the UI thread or as a task on the runtime, and its body.
namespace parlavo::commands {

struct CommandContext;

// Objects the program supplies to a command, with the key names the bridge's texts quote.
enum class ShellArgument { AppHandle, AuthManager, CredentialManager, Pipeline, NetworkMonitor };
std::string_view shell_argument_key(ShellArgument argument);

enum class ArgumentKind {
    Text,      // a JSON string
    AnyJson,   // any JSON value, null included; the key must be present
    Settings,  // an AppSettings record (object by key or array in field order)
};

struct InterfaceArgument {
    std::string_view key;
    ArgumentKind kind;
};

// What the page sent, read and checked.
class Arguments {
public:
    void set(std::string_view key, nlohmann::json value) { m_values.insert_or_assign(std::string(key), std::move(value)); }
    void set_settings(settings::AppSettings settings) { m_settings = std::move(settings); }

    // Members the table declares; the reader has checked their presence and kind.
    nlohmann::json const& value(std::string_view key) const;
    std::string const& text(std::string_view key) const;
    settings::AppSettings const& settings() const { return *m_settings; }

private:
    std::map<std::string, nlohmann::json, std::less<>> m_values;
    std::optional<settings::AppSettings> m_settings;
};

// A command's answer: the reply value, or the error whose display text rejects the call.
using CommandResult = Result<nlohmann::json>;

enum class Mode {
    Direct,  // runs on the UI thread and answers before the dispatcher returns
    Task,    // runs as a task of its own on the runtime
};

using DirectBody = std::function<CommandResult(CommandContext& context, Arguments const& arguments)>;
using TaskBody = std::function<runtime::asio::awaitable<CommandResult>(CommandContext& context, Arguments arguments)>;

struct CommandSpec {
    std::string_view name;
    std::vector<ShellArgument> shell;
    std::vector<InterfaceArgument> arguments;
    Mode mode;
    DirectBody direct;
    TaskBody task;
    // False for the command that restarts the program: its call is never answered.
    bool answers = true;
};

std::vector<CommandSpec> const& command_table();
// Exact, case-sensitive match; none for a name outside the table.
CommandSpec const* find_command(std::string_view name);

}
