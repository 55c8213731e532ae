#include "support/run_awaitable.h"

#include <stdexcept>

#include <gtest/gtest.h>

namespace parlavo::testing::detail {

void run_until_done(asio::io_context& context, bool const& done, std::chrono::milliseconds limit)
{
    context.run_for(limit);
    if (done)
        return;
    ADD_FAILURE() << "coroutine did not finish within " << limit.count() << " ms";
    throw std::runtime_error("coroutine time limit exceeded");
}

}
