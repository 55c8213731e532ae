/*
 * Counts uploads by object lifetime: a PendingPush adds one when constructed and takes it away
 * when destroyed. Each change is published through a watch, on which pushes_settled waits for
 * zero.
 */
#include "commands/settings_sequencer.h"

namespace parlavo::commands {

SettingsSequencer::PendingPush::PendingPush(SettingsSequencer& sequencer)
    : m_count(sequencer.m_count)
{
    m_count->change(+1);
}

SettingsSequencer::PendingPush::~PendingPush() { m_count->change(-1); }

SettingsSequencer::SettingsSequencer()
    : m_count(std::make_shared<Count>())
{
}

SettingsSequencer::Count::Count()
    : sender(runtime::make_watch<std::size_t>(0).first)
{
}

void SettingsSequencer::Count::change(int delta)
{
    std::lock_guard lock(mutex);
    pending = delta > 0 ? pending + 1 : pending - 1;
    // Sent while the lock is held, so that concurrent changes are published in the order they were
    // counted.
    sender.send(pending);
}

std::size_t SettingsSequencer::pending_pushes() const
{
    std::lock_guard lock(m_count->mutex);
    return m_count->pending;
}

runtime::asio::awaitable<void> SettingsSequencer::pushes_settled()
{
    // Subscribed before the first look, so that a change after the look still wakes us.
    auto receiver = m_count->sender.subscribe();
    while (receiver.value() != 0) {
        if (!co_await receiver.changed())
            co_return;
    }
}

}
