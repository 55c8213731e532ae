/*
 * Serves the stored dictation history as JSON and clears it, with both store operations on the
 * blocking pool so that the calling coroutine is suspended, not its thread, while they run.
 */
#include "commands/command_bodies.h"
#include "commands/command_context.h"
#include "commands/command_support.h"
#include "runtime/run_blocking.h"
#include "settings/history.h"

namespace parlavo::commands {

Task get_history(CommandContext& context, Arguments)
{
    // The lambda may refer into the context because this coroutine awaits its end.
    auto history = co_await runtime::run_blocking(
        context.blocking, [&app = context.app] { return settings::load_dictation_history(app); });
    CO_ASSIGN_OR_RETURN(auto loaded, std::move(history));
    co_return json_value_of(loaded.write_json());
}

Task clear_history(CommandContext& context, Arguments)
{
    auto cleared = co_await runtime::run_blocking(
        context.blocking, [&app = context.app] { return settings::clear_dictation_history(app); });
    CO_RETURN_IF_ERROR(std::move(cleared));
    co_return nlohmann::json(nullptr);
}

}
