#pragma once

#include <boost/asio/any_io_executor.hpp>

#include "runtime/thread_check.h"

// The thread check of runtime/thread_check.h for code bound to an executor: coroutines and
// objects that must only be used from the thread running their executor's io_context.
namespace parlavo::runtime {

// True when this thread is running `executor`'s io_context. An executor of another kind
// cannot tell which thread runs it, so it counts as true.
bool running_in(boost::asio::any_io_executor const& executor);

}

// The caller runs on the thread of `executor`.
#define PARLAVO_ASSERT_IN_EXECUTOR(executor)                                                                           \
    PARLAVO_ASSERT_THREAD(::parlavo::runtime::running_in(executor), "the thread of its executor")
