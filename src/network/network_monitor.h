#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "network/timings.h"
#include "runtime/clock.h"

namespace parlavo::core {
class EventSink;
}

// Whether the maker's API is reachable: one process-wide flag, true at start, kept up to date
// by run_network_monitor from a health check of the built-in API host (a configured proxy
// never takes part). Two failed checks in a row turn it off, the first success turns it on
// again; each change goes to every window as "network-status-changed" {"online": bool}, and
// coming back also sends "network-reconnected" (null), on which start-up warms a new speech
// connection.
//
// Start-up makes the one NetworkMonitor and spawns the task with a copy; copies share the
// flag. Any thread may read it (one atomic load, no lock); only the task writes it.
namespace parlavo::network {

class NetworkMonitor {
public:
    NetworkMonitor();

    bool is_online() const { return m_online->load(); }

    // The monitor task's write; returns the previous value.
    bool exchange_online(bool online) const { return m_online->exchange(online); }

private:
    std::shared_ptr<std::atomic<bool>> m_online;
};

struct MonitorOptions {
    std::string health_url;
    // Pause before each check (the first one included), and the time limit of a check.
    std::chrono::milliseconds check_interval;
    std::chrono::milliseconds check_timeout;
    runtime::Clock* clock;  // outlives the task

    // The built-in API host's health URL with the durations of `timings`.
    static MonitorOptions from(network::Timings const& timings, runtime::Clock& clock = runtime::real_clock());
};

// Never returns (it ends only when cancelled). `events` outlives the task.
boost::asio::awaitable<void> run_network_monitor(core::EventSink& events, NetworkMonitor monitor,
                                                 MonitorOptions options);

}
