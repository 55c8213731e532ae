/*
 * Turns a page's call into the Arguments a command body receives, or into the text that rejects
 * it. read_arguments first walks the program objects the table row names, then hands each declared
 * page argument to read_one, which checks presence and kind and stores the value. A body such as
 * reinit_audio relies on these checks when it uses the pipeline without testing the pointer again.
 */
#include "commands/argument_reader.h"

#include <fmt/format.h>

#include "commands/command_context.h"
#include "json/describe.h"

namespace parlavo::commands {

namespace {

// The app handle is a reference in the context and so counts as present; the pointers and the
// network monitor may be unset.
bool is_managed(ShellArgument argument, CommandContext const& context)
{
    switch (argument) {
    case ShellArgument::AppHandle:
        return true;
    case ShellArgument::AuthManager:
        return context.auth != nullptr;
    case ShellArgument::CredentialManager:
        return context.credentials != nullptr;
    case ShellArgument::Pipeline:
        return context.pipeline != nullptr;
    case ShellArgument::NetworkMonitor:
        return context.network.has_value();
    }
    // Reached only by a value outside the enumeration, which counts as missing.
    return false;
}

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason)
{
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

tl::expected<void, std::string> read_one(CommandSpec const& spec, InterfaceArgument const& argument,
                                         nlohmann::json const& object, Arguments& arguments)
{
    // An array or a bare value as payload gets the same text as an object without the key, for
    // example "command reset_password missing required key email".
    if (!object.is_object() || !object.contains(argument.key))
        return tl::unexpected(fmt::format("command {} missing required key {}", spec.name, argument.key));
    auto const& value = object.at(argument.key);
    switch (argument.kind) {
    case ArgumentKind::Text:
        // A JSON null has its key present but is no string, so it is refused here. Arguments::text
        // depends on this check, since get_ref throws on another type.
        if (!value.is_string())
            return tl::unexpected(invalid_args(
                argument.key, spec.name, fmt::format("invalid type: {}, expected a string", json::describe(value))));
        break;
    case ArgumentKind::AnyJson:
        break;
    case ArgumentKind::Settings: {
        auto record = settings::AppSettings::from_json_value(value);
        if (!record.has_value())
            return tl::unexpected(invalid_args(argument.key, spec.name, record.error().text()));
        // The parsed record goes into its own slot and the return skips the map, so a body gets it
        // from settings() and not from value().
        arguments.set_settings(std::move(record).value());
        return {};
    }
    }
    arguments.set(argument.key, value);
    return {};
}

}

tl::expected<Arguments, std::string> read_arguments(CommandSpec const& spec, CommandContext const& context,
                                                    shell::CommandPayload const& payload)
{
    for (auto const argument : spec.shell) {
        if (!is_managed(argument, context)) {
            return tl::unexpected(fmt::format(
                "state not managed for field `{}` on command `{}`. You must call `.manage()` before using this command",
                shell_argument_key(argument), spec.name));
        }
    }
    Arguments arguments;
    // The payload is looked at only for declared arguments, so a command that declares none also
    // accepts a bytes payload.
    for (auto const& argument : spec.arguments) {
        auto const* object = std::get_if<nlohmann::json>(&payload);
        if (object == nullptr) {
            return tl::unexpected(
                fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", spec.name,
                            argument.key));
        }
        auto read = read_one(spec, argument, *object, arguments);
        if (!read.has_value())
            return tl::unexpected(std::move(read).error());
    }
    return arguments;
}

}
