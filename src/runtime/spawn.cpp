#include "runtime/spawn.h"

#include <memory>

#include "runtime/detail/task_core.h"

namespace parlavo::runtime {

void spawn(asio::any_io_executor executor, asio::awaitable<void> task, std::string name)
{
    // A detached task is a task whose handle nobody keeps.
    detail::start_task(std::make_shared<detail::TaskCore>(std::move(executor)), std::move(task), std::move(name));
}

}
