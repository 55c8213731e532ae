/*
 * Runs an io_context until a flag turns true, and stores closed contexts until they are freed
 * together. With a ManualClock, ready handlers run first, then other threads get the settle time,
 * and only an idle round moves the clock.
 */
#include "support/run_awaitable.h"

#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "support/manual_clock.h"

namespace parlavo::testing::detail {

namespace {

std::mutex kept_mutex;
std::vector<std::unique_ptr<RunContext>> kept;

}

void keep_until_test_end(std::unique_ptr<RunContext> context)
{
    std::lock_guard lock(kept_mutex);
    kept.push_back(std::move(context));
}

void free_kept_contexts()
{
    // Declared outside the locked block so that the contexts are destroyed after kept_mutex is
    // released.
    std::vector<std::unique_ptr<RunContext>> freed;
    {
        std::lock_guard lock(kept_mutex);
        freed.swap(kept);
    }
}

void run_until_done(asio::io_context& context, bool const& done, Drive const& drive)
{
    auto const deadline = std::chrono::steady_clock::now() + drive.limit;
    if (!drive.clock) {
        // Returns early once the context is stopped or has no work left, so done is still checked
        // below.
        context.run_for(drive.limit);
    } else {
        while (!done && std::chrono::steady_clock::now() < deadline) {
            if (context.poll() > 0 || done)
                continue;
            if (context.run_one_for(drive.settle) > 0)
                continue;
            if (drive.busy && drive.busy())
                continue;
            drive.clock->advance_to_next_deadline();
        }
    }
    if (done)
        return;
    ADD_FAILURE() << "coroutine did not finish within " << drive.limit.count() << " ms";
    throw std::runtime_error("coroutine time limit exceeded");
}

}
