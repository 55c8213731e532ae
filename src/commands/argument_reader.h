#pragma once

#include <string>

#include <tl/expected.hpp>

#include "commands/command_table.h"
#include "shell/command_call.h"

// Reads a command's arguments as the command bridge does: the objects the program supplies
// first, then the page's arguments in the table's order; the first failure ends the reading
// with the bridge's text, which the page receives unchanged.
namespace parlavo::commands {

struct CommandContext;

tl::expected<Arguments, std::string> read_arguments(CommandSpec const& spec, CommandContext const& context,
                                                    shell::CommandPayload const& payload);

}
