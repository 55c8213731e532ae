#include "commands/settings_sequencer.h"

namespace parlavo::commands {

SettingsSequencer::PendingPush::PendingPush(SettingsSequencer& sequencer)
    : m_sequencer(sequencer)
{
    m_sequencer.change_pending(+1);
}

SettingsSequencer::PendingPush::~PendingPush() { m_sequencer.change_pending(-1); }

SettingsSequencer::SettingsSequencer()
    : m_sender(runtime::make_watch<std::size_t>(0).first)
{
}

void SettingsSequencer::change_pending(int delta)
{
    std::lock_guard lock(m_mutex);
    m_pending = delta > 0 ? m_pending + 1 : m_pending - 1;
    m_sender.send(m_pending);
}

std::size_t SettingsSequencer::pending_pushes() const
{
    std::lock_guard lock(m_mutex);
    return m_pending;
}

runtime::asio::awaitable<void> SettingsSequencer::pushes_settled()
{
    // Subscribed before the first look, so that a change after the look still wakes us.
    auto receiver = m_sender.subscribe();
    while (receiver.value() != 0) {
        if (!co_await receiver.changed())
            co_return;
    }
}

}
