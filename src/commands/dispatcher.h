#pragma once

#include "shell/command_call.h"

// The command dispatcher behind the shell's command bridge: it matches a page's call
// against the command table, reads its arguments and runs it, either at once on the UI
// thread (direct commands) or as a task of its own on the runtime, which reads the
// arguments and answers the call when it ends. Nothing of a call's arguments or answer is
// logged.
//
// Threads: the shell calls invoke_handler on its UI thread. The context outlives every call
// and every task the dispatcher starts.
namespace parlavo::commands {

struct CommandContext;

// False when the name is none of the program's commands; the call is then left to the
// shell. True when the call was answered or handed to a task.
bool invoke_handler(CommandContext& context, shell::CommandCall& call);

// What the program installs with Shell::set_invoke_handler.
shell::InvokeHandler make_invoke_handler(CommandContext& context);

}
