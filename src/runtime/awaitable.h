#pragma once

#include <boost/asio/awaitable.hpp>

// The one Asio header that the runtime's public headers need: coroutines are
// asio::awaitable<T> on the default (any_io_executor) executor.
//
// House rule while we build with g++ 12 (12.2 here): its coroutine transform mishandles
// some temporaries that live across a suspension, destroying them twice or freeing memory
// still in use. What we saw fail: aggregate-initialised objects (`Agg{...}`, designated
// initialisers, a `{...}` argument to an aggregate parameter, an aggregate's `= {}` default)
// and lambdas with non-trivial captures, anywhere in a statement that awaits, the
// initialiser of a declared variable and a co_return included; class-type default arguments
// of coroutines; and awaits inside loop conditions. So every awaiting statement keeps to
// these forms:
//
//   - Arguments that are built (a lambda, a braced record, a std::string from a literal or a
//     `+`, a JSON value, a std::function, a request or message object) become named locals
//     in a statement of their own; the awaiting statement passes them by name or with
//     std::move. The awaitable returned by calling a coroutine is the exception, as in
//     `co_await with_timeout(limit, rx.receive())` or `co_await (a() || b())`.
//   - No co_await in a condition: not in `if`, `while`, `for` or `switch`, not as an operand
//     of `&&`, `||` or `?:`, and not inside a test assertion (EXPECT_*, ASSERT_* expand to an
//     `if`). Await into a named local first; a loop is `for (;;)` with the await as its own
//     statement and a `break`.
//   - Records are built from awaited values after the await, never around it:
//     `auto token = co_await fetch(); co_return Reply{std::move(token)};`
//   - A coroutine has no class-type default arguments; a plain overload supplies the default.
//
// The rule, and the comments elsewhere that point at g++ 12, can go once the project builds
// with a g++ release whose coroutines pass these cases under AddressSanitizer: an aggregate
// temporary holding a std::string and a lambda capturing a std::shared_ptr, each passed by
// value to a coroutine inside a co_await, and `co_return Agg{co_await f(), ...}`.
namespace parlavo::runtime {

namespace asio = boost::asio;

}
