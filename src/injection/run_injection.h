#pragma once

#include <optional>
#include <string>

#include "core/result.h"
#include "injection/injector.h"
#include "injection/injector_thread.h"
#include "runtime/awaitable.h"

namespace parlavo::injection {

// Injects `text` into `target` on the injector thread and waits for the outcome without
// blocking the caller's thread. Called by the end of a dictation on the runtime thread.
// `thread` and `injector` outlive the call and every job it posted: a caller cancelled while
// waiting leaves the injection running to its end, and a new dictation waits for it with
// InjectorThread::wait_idle.
runtime::asio::awaitable<Result<void>> run_injection(InjectorThread& thread, Injector& injector, std::string text,
                                                     std::optional<std::string> target);

}
