#pragma once

#include <boost/asio/awaitable.hpp>

// The one Asio header that the runtime's public headers need: coroutines are
// asio::awaitable<T> on the default (any_io_executor) executor.
//
// Coroutines are written the natural way: temporaries, braced records and lambdas inside an
// awaiting statement, awaits in conditions and assertions, class-type default arguments.
// g++ 12 miscompiled these forms (temporaries destroyed twice, memory freed while in use),
// which is why the project builds with clang 16; tests/runtime/coroutine_forms_test.cpp
// holds each case and runs under AddressSanitizer in CI. Older code still awaits into named
// locals; that is a style, no longer a rule.
namespace parlavo::runtime {

namespace asio = boost::asio;

}
