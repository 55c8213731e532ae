#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

#include "net/websocket_halves.h"
#include "runtime/async_mutex.h"
#include "transcription/detail/warm_signals.h"

// The place where the idle warm connection waits, shared by the manager and its task.
namespace parlavo::transcription::detail {

// One connection, both halves together, so halves of two connections can never be paired.
struct IdleConnection {
    std::uint64_t id;  // tells the task its own connection from a later task's
    net::WsSender sink;
    // With the task's reader while the connection idles; here once the task handed it back.
    std::optional<net::WsReceiver> stream;
    std::chrono::steady_clock::time_point created_at;
};

struct WarmSlot {
    runtime::AsyncMutex mutex;  // guards `idle`; held across the keep-alive Ping
    std::optional<IdleConnection> idle;
    std::uint64_t connections_opened = 0;  // runtime thread only
    // Warm tasks started and not yet ended. With none, no hand-back can come, so a
    // dictation must not wait for one (after a refused login, or when nothing was warmed).
    std::atomic<std::uint32_t> running_tasks = 0;
    HandBackSignal handed_back;
};

}
