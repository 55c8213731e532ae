/*
 * Keeps shortcuts with their handlers in a list, and `fire` runs the matching handler on the
 * caller's thread. To test a slow registration, call hold_registrations, register on another
 * thread, await it with wait_for_waiting_registration, then release. One condition variable
 * carries both signals, the arrival and the release.
 */
#include "support/fake_global_shortcuts.h"

#include <algorithm>

namespace parlavo::testing {

platform::OsResult<void> FakeGlobalShortcuts::register_shortcut(platform::Shortcut const& shortcut,
                                                                platform::ShortcutHandler handler)
{
    std::unique_lock lock(m_mutex);
    ++m_waiting;
    m_changed.notify_all();
    // Gives up the mutex only while held. The result is ignored: after 20 seconds the registration
    // proceeds anyway, so a forgotten release cannot hang a test.
    m_changed.wait_for(lock, std::chrono::seconds(20), [this] { return !m_held; });
    --m_waiting;
    // Read after the wait, so a refusal set during the hold still applies.
    if (m_refusal)
        return platform::os_error(*m_refusal);
    auto const same = [&](Registration const& r) { return r.shortcut == shortcut; };
    if (std::any_of(m_registrations.begin(), m_registrations.end(), same))
        return platform::os_error(shortcut.text() + " is registered already");
    m_registrations.push_back({shortcut, std::move(handler)});
    return {};
}

platform::OsResult<void> FakeGlobalShortcuts::unregister_all_shortcuts()
{
    std::lock_guard lock(m_mutex);
    // Counts failed calls too; those keep the registrations.
    ++m_unregister_calls;
    if (m_unregister_failure)
        return platform::os_error(*m_unregister_failure);
    m_registrations.clear();
    return {};
}

void FakeGlobalShortcuts::hold_registrations()
{
    std::lock_guard lock(m_mutex);
    m_held = true;
}

void FakeGlobalShortcuts::release_registrations()
{
    std::lock_guard lock(m_mutex);
    m_held = false;
    // Wakes all, since registrations and waiting tests share the variable.
    m_changed.notify_all();
}

bool FakeGlobalShortcuts::wait_for_waiting_registration(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    // Dependable only during a hold: otherwise a registration raises and lowers the count without
    // letting go of the mutex.
    return m_changed.wait_for(lock, timeout, [this] { return m_waiting > 0; });
}

void FakeGlobalShortcuts::refuse(std::optional<std::string> text)
{
    std::lock_guard lock(m_mutex);
    m_refusal = std::move(text);
}

void FakeGlobalShortcuts::fail_unregister(std::optional<std::string> text)
{
    std::lock_guard lock(m_mutex);
    m_unregister_failure = std::move(text);
}

std::vector<platform::Shortcut> FakeGlobalShortcuts::registered() const
{
    std::lock_guard lock(m_mutex);
    std::vector<platform::Shortcut> shortcuts;
    for (auto const& registration : m_registrations)
        shortcuts.push_back(registration.shortcut);
    return shortcuts;
}

int FakeGlobalShortcuts::unregister_calls() const
{
    std::lock_guard lock(m_mutex);
    return m_unregister_calls;
}

bool FakeGlobalShortcuts::fire(platform::Shortcut const& shortcut, platform::ShortcutState state)
{
    platform::ShortcutHandler handler;
    {
        std::lock_guard lock(m_mutex);
        auto const found = std::find_if(m_registrations.begin(), m_registrations.end(),
                                        [&](Registration const& r) { return r.shortcut == shortcut; });
        if (found == m_registrations.end())
            return false;
        // Copied, because the handler may clear the list that owns the original.
        handler = found->handler;
    }
    // Outside the lock: the handler may register or unregister, as the real one's may.
    handler(platform::ShortcutEvent{.shortcut = shortcut, .state = state});
    return true;
}

}
