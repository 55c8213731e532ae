/*
 * Starts work that goes on after a command has moved on: sending settings to the backend and
 * warming up speech after a session check. Each spawn function puts one coroutine on the runtime
 * and returns without waiting for it. A push carries a shared PendingPush, tied to the settings
 * sequencer, until it has ended.
 */
#include "commands/follow_up_tasks.h"

#include <memory>

#include "auth/manager.h"
#include "commands/command_context.h"
#include "commands/command_support.h"
#include "commands/settings_sequencer.h"
#include "config/sync.h"
#include "devlog/log.h"
#include "pipeline/orchestrator.h"
#include "runtime/spawn.h"

namespace parlavo::commands {

namespace {

runtime::asio::awaitable<void> settings_push_task(std::string api_base, std::string access_token,
                                                  settings::AppSettings settings, std::chrono::milliseconds timeout,
                                                  std::shared_ptr<SettingsSequencer::PendingPush> pending)
{
    co_await config::push_settings(std::move(api_base), std::move(access_token), std::move(settings), timeout);
    // Gives up this task's share only after the push has finished; if the push throws, the share
    // goes with the coroutine's frame.
    pending.reset();
}

runtime::asio::awaitable<void> warm_up_after_validation(CommandContext& context)
{
    // This task is not started through the argument reader's checks, so it tests both pointers
    // itself.
    if (context.pipeline == nullptr || context.auth == nullptr) {
        PLOG_ERROR(log_target, "Speech warm-up skipped: the pipeline or the account session is not set up");
        co_return;
    }
    auto record = co_await load_settings_async(context);
    // The token and the mode come from the account session and replace what the loaded settings
    // hold, so the warm-up uses the current session.
    record.access_token = co_await context.auth->access_token();
    record.auth_mode = co_await context.auth->auth_mode();
    co_await context.pipeline->warm_up(std::move(record));
}

}

void spawn_settings_push(CommandContext& context, std::string api_base, std::string access_token,
                         settings::AppSettings settings, std::shared_ptr<SettingsSequencer::PendingPush> pending)
{
    // A caller that has already registered its push hands it in; otherwise it is created here,
    // before the spawn, and not when the task first runs.
    if (!pending)
        pending = std::make_shared<SettingsSequencer::PendingPush>(context.settings_sequencer);
    runtime::spawn(context.runtime,
                   settings_push_task(std::move(api_base), std::move(access_token), std::move(settings),
                                      context.backend_request_timeout, std::move(pending)),
                   "settings_push_task");
}

void spawn_warm_up_after_validation(CommandContext& context)
{
    runtime::spawn(context.runtime, warm_up_after_validation(context), "warm_up_after_validation");
}

}
