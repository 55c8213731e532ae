#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/global_shortcuts.h"

namespace parlavo::testing {

// Registrations kept in order; `fire` stands for the user's key, calling the handler on the
// test's thread where the real facility calls it on its own. `refuse` makes the next
// registrations fail with a text, as when another program holds the combination.
class FakeGlobalShortcuts final : public platform::GlobalShortcuts {
public:
    platform::OsResult<void> register_shortcut(platform::Shortcut const& shortcut,
                                               platform::ShortcutHandler handler) override;
    platform::OsResult<void> unregister_all_shortcuts() override;

    void refuse(std::optional<std::string> text);
    // While held, a registration waits (up to 20 s) before it takes place, as the real
    // facility waits for its X11 thread.
    void hold_registrations();
    void release_registrations();
    bool wait_for_waiting_registration(std::chrono::milliseconds timeout) const;
    void fail_unregister(std::optional<std::string> text);
    std::vector<platform::Shortcut> registered() const;
    int unregister_calls() const;
    // False when no registration of `shortcut` is left to deliver to.
    bool fire(platform::Shortcut const& shortcut, platform::ShortcutState state);

private:
    struct Registration {
        platform::Shortcut shortcut;
        platform::ShortcutHandler handler;
    };
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    bool m_held = false;
    int m_waiting = 0;
    std::vector<Registration> m_registrations;
    std::optional<std::string> m_refusal;
    std::optional<std::string> m_unregister_failure;
    int m_unregister_calls = 0;
};

}
