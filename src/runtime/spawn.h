#pragma once

#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "runtime/awaitable.h"

namespace parlavo::runtime {

// Starts `task` on `executor` and lets it run on its own (nobody awaits it). A task must
// never take the process down: an exception that escapes it is logged as an error naming
// the task ("Task <name> failed: <what>"); a task ended by cancellation (the runtime
// stopping) is logged at debug level. Any thread may call it.
void spawn(asio::any_io_executor executor, asio::awaitable<void> task, std::string name);

}
