#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "net/http_client.h"
#include "network/network_monitor.h"

// The network monitor's state between two checks: the health client (built once) and the
// count of failed checks since the last success. check_once() makes one check and applies
// its outcome to the flag, the log and the events. One coroutine at a time; checks never
// overlap. `events` outlives the watch.
namespace parlavo::network {

class HealthWatch {
public:
    // Failed checks in a row that take the flag offline.
    static constexpr std::uint32_t offline_after_failures = 2;

    HealthWatch(core::EventSink& events, NetworkMonitor monitor, std::string health_url,
                std::chrono::milliseconds check_timeout);

    boost::asio::awaitable<void> check_once();

    std::uint32_t consecutive_failures() const { return m_consecutive_failures; }

private:
    void on_success();
    void on_failure();

    core::EventSink& m_events;
    NetworkMonitor m_monitor;
    std::string m_health_url;
    net::HttpClient m_client;
    std::uint32_t m_consecutive_failures = 0;
};

}
