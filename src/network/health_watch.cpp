/*
 * Sends a HEAD request per check and turns the outcome into a failure count, the shared online
 * flag, log lines and events. Both outcome handlers log and emit only when the flag changes, so
 * repeated equal outcomes stay silent.
 */
#include "network/health_watch.h"

#include <nlohmann/json.hpp>

#include "backend/endpoint.h"
#include "core/events.h"
#include "devlog/log.h"

namespace parlavo::network {
namespace {

namespace asio = boost::asio;

constexpr std::string_view log_target = "parlavo_lib::network";

}

HealthWatch::HealthWatch(core::EventSink& events, NetworkMonitor monitor, std::string health_url,
                         std::chrono::milliseconds check_timeout)
    : m_events(events)
    , m_monitor(std::move(monitor))
    , m_health_url(std::move(health_url))
    , m_client(backend::client_or_default(check_timeout))
{
}

asio::awaitable<void> HealthWatch::check_once()
{
    net::HttpRequest request(net::HttpMethod::Head, m_health_url);
    auto const answer = co_await m_client.send(std::move(request));
    // An answer with an error status, such as 503, counts as a failure just like no answer.
    if (answer.has_value() && answer->is_success())
        on_success();
    else
        on_failure();
}

void HealthWatch::on_success()
{
    m_consecutive_failures = 0;
    // The exchange returns the previous value: true means a lone failure never took the flag
    // offline, so there is nothing to announce.
    if (m_monitor.exchange_online(true))
        return;
    PLOG_INFO(log_target, "Network: back online");
    // A window that cannot be reached now misses this change only; the flag stands.
    (void)m_events.emit_event("network-status-changed", {{"online", true}});
    (void)m_events.emit_event("network-reconnected", nullptr);
}

void HealthWatch::on_failure()
{
    ++m_consecutive_failures;
    // With a limit of 2, the first failure only counts, the second turns the flag off, and a third
    // finds it off already and returns.
    if (m_consecutive_failures < offline_after_failures || !m_monitor.is_online())
        return;
    m_monitor.exchange_online(false);
    PLOG_WARN(log_target, "Network: offline ({} consecutive failures)", offline_after_failures);
    (void)m_events.emit_event("network-status-changed", {{"online", false}});
}

}
