#pragma once

#include <chrono>

#include "runtime/awaitable.h"

namespace parlavo::runtime {

// Suspends the calling coroutine for `duration` of real (steady) time on its own executor.
// Throws operation_aborted when cancelled. Code whose waits tests run in virtual time sleeps
// through a Clock instead (runtime/clock.h).
asio::awaitable<void> sleep(std::chrono::steady_clock::duration duration);

}
