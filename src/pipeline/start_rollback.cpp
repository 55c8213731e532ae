/*
 * Undos are awaited one at a time, and a plain callback becomes a coroutine that finishes without
 * suspending.
 */
#include "pipeline/start_rollback.h"

#include <utility>

namespace parlavo::pipeline {

void StartRollback::add_now(std::function<void()> undo)
{
    add([undo = std::move(undo)]() -> runtime::asio::awaitable<void> {
        undo();
        co_return;
    });
}

runtime::asio::awaitable<void> StartRollback::run()
{
    // The local list keeps the closures alive while their coroutines run.
    auto undos = std::exchange(m_undos, {});
    for (auto step = undos.rbegin(); step != undos.rend(); ++step)
        co_await (*step)();
}

}
