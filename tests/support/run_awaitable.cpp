#include "support/run_awaitable.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include "support/manual_clock.h"

namespace parlavo::testing::detail {

void run_until_done(asio::io_context& context, bool const& done, Drive const& drive)
{
    auto const deadline = std::chrono::steady_clock::now() + drive.limit;
    if (!drive.clock) {
        context.run_for(drive.limit);
    } else {
        while (!done && std::chrono::steady_clock::now() < deadline) {
            if (context.poll() > 0 || done)
                continue;
            if (context.run_one_for(drive.settle) > 0)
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
