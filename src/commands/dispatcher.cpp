/*
 * Carries a page's call from the shell to its command body and the result back to the page.
 * invoke_handler finds the table row and either runs the body at once through run_direct or spawns
 * run_task with the payload and a share of the reply. Both paths read the arguments first, reject
 * with the reader's text if that fails, and turn an exception from the body into a rejection.
 */
#include "commands/dispatcher.h"

#include <exception>

#include <fmt/format.h>

#include "commands/argument_reader.h"
#include "commands/command_context.h"
#include "commands/command_table.h"
#include "devlog/log.h"
#include "runtime/spawn.h"

namespace parlavo::commands {

namespace {

constexpr std::string_view dispatcher_log_target = "parlavo_lib::commands";

void answer(shell::CommandReply& reply, CommandResult result)
{
    if (result.has_value())
        reply.resolve(std::move(result).value());
    else
        reply.reject(result.error().to_json_value());
}

// A body that throws must neither take the shell down nor leave the page waiting.
void reject_after_exception(shell::CommandReply& reply, std::string_view command, std::exception_ptr error)
{
    std::string what = "unknown error";
    try {
        std::rethrow_exception(error);
    } catch (std::exception const& e) {
        what = e.what();
    } catch (...) {
    }
    // The exception's own text goes to the log only; the page gets a general sentence with the
    // command's name.
    PLOG_ERROR(dispatcher_log_target, "Command {} failed: {}", command, what);
    reply.reject(nlohmann::json(fmt::format("Command {} failed", command)));
}

void run_direct(CommandContext& context, CommandSpec const& spec, shell::CommandCall& call)
{
    auto arguments = read_arguments(spec, context, call.payload);
    if (!arguments.has_value()) {
        // Argument errors are sent as a bare JSON string, while a body's error goes through its
        // to_json_value.
        call.reply->reject(nlohmann::json(arguments.error()));
        return;
    }
    try {
        auto result = spec.direct(context, *arguments);
        if (spec.answers)
            answer(*call.reply, std::move(result));
    } catch (...) {
        reject_after_exception(*call.reply, spec.name, std::current_exception());
    }
}

// Payload and reply are taken by value because the task can outlast the shell's call object. The
// context and the table row are references and must live longer than the task.
runtime::asio::awaitable<void> run_task(CommandContext& context, CommandSpec const& spec, shell::CommandPayload payload,
                                        std::shared_ptr<shell::CommandReply> reply)
{
    auto arguments = read_arguments(spec, context, payload);
    if (!arguments.has_value()) {
        reply->reject(nlohmann::json(arguments.error()));
        co_return;
    }
    std::exception_ptr error;
    // Sending the answer is inside the try as well, so an exception raised there also ends in a
    // rejection.
    try {
        answer(*reply, co_await spec.task(context, std::move(arguments).value()));
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        reject_after_exception(*reply, spec.name, error);
}

}

bool invoke_handler(CommandContext& context, shell::CommandCall& call)
{
    auto const* spec = find_command(call.command);
    // The call is still untouched here, so the shell can handle it itself.
    if (spec == nullptr)
        return false;
    if (spec->mode == Mode::Direct) {
        run_direct(context, *spec, call);
        return true;
    }
    // The payload is moved out, so the call must not be read for it afterwards; the reply is
    // shared and not moved.
    runtime::spawn(context.runtime, run_task(context, *spec, std::move(call.payload), call.reply),
                   fmt::format("command {}", spec->name));
    return true;
}

shell::InvokeHandler make_invoke_handler(CommandContext& context)
{
    return [&context](shell::CommandCall& call) { return invoke_handler(context, call); };
}

}
