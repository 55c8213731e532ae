#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/arguments.h"
#include "core/result.h"
#include "runtime/awaitable.h"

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
