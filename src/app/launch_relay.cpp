/*
 * One mutex guards sink, queue and flag, and the sink runs while it is held: launches keep their
 * order, detach waits out a running delivery, and a sink must not call back into the relay.
 */
#include "app/launch_relay.h"

namespace parlavo::app {

void LaunchRelay::deliver(std::vector<std::string> urls)
{
    std::lock_guard lock(m_mutex);
    if (m_detached)
        return;
    if (!m_sink) {
        m_waiting.push_back(std::move(urls));
        return;
    }
    m_sink(std::move(urls));
}

void LaunchRelay::attach(Sink sink)
{
    std::lock_guard lock(m_mutex);
    m_sink = std::move(sink);
    for (auto& urls : m_waiting)
        m_sink(std::move(urls));
    m_waiting.clear();
}

void LaunchRelay::detach()
{
    std::lock_guard lock(m_mutex);
    m_detached = true;
    m_sink = nullptr;
    m_waiting.clear();
}

}
