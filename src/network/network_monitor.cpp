/*
 * Creates the shared online flag and runs the endless loop that keeps it current. One HealthWatch
 * serves the whole loop, so its failure count carries over from check to check.
 */
#include "network/network_monitor.h"

#include "backend/endpoint.h"
#include "network/health_watch.h"

namespace parlavo::network {

NetworkMonitor::NetworkMonitor()
    : m_online(std::make_shared<std::atomic<bool>>(true))
{
}

MonitorOptions MonitorOptions::from(network::Timings const& timings, runtime::Clock& clock)
{
    return {.health_url = backend::health_url(),
            .check_interval = timings.network_check_interval,
            .check_timeout = timings.network_check_timeout,
            .clock = &clock};
}

boost::asio::awaitable<void> run_network_monitor(core::EventSink& events, NetworkMonitor monitor,
                                                 MonitorOptions options)
{
    HealthWatch watch(events, std::move(monitor), std::move(options.health_url), options.check_timeout);
    for (;;) {
        // Sleeping first leaves the flag at its initial true: with the default 10 s interval, two
        // failures cannot turn it off before 20 s have passed.
        co_await options.clock->sleep_for(options.check_interval);
        co_await watch.check_once();
    }
}

}
