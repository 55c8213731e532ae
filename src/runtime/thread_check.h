#pragma once

// Checks that a function meant for one thread is called there. A function that must run on
// one thread (the UI thread, the thread of an executor) or that blocks, and so must stay off
// the runtime thread, asserts it on entry; a call from the wrong thread ends the program with
// the function's name. The checks are active in builds without NDEBUG (the debug and
// sanitizer builds, where the tests run); the release build compiles them away.
// runtime/executor_check.h holds the check against an executor.
namespace parlavo::runtime {

// True on the thread of a Runtime.
bool on_runtime_thread();

namespace detail {

// Marks this thread as a Runtime's thread, for on_runtime_thread.
void mark_runtime_thread();

[[noreturn]] void wrong_thread(char const* function, char const* expected);

}

}

#ifdef NDEBUG
// Unevaluated, so what only the check uses still counts as used.
#define PARLAVO_ASSERT_THREAD(on_thread, expected) ((void)sizeof((on_thread) ? 1 : 0))
#else
#define PARLAVO_ASSERT_THREAD(on_thread, expected)                                                                     \
    ((on_thread) ? (void)0 : ::parlavo::runtime::detail::wrong_thread(__func__, expected))
#endif

// The caller blocks: never on the runtime thread.
#define PARLAVO_ASSERT_OFF_RUNTIME()                                                                                   \
    PARLAVO_ASSERT_THREAD(!::parlavo::runtime::on_runtime_thread(), "a thread other than the runtime's")
