#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "hotkey/hotkey.h"
#include "pipeline/orchestrator.h"
#include "settings/app_settings.h"

namespace parlavo::hotkey {

// The controller's state, shared with the tasks it spawns and reached from the shortcut
// handler through a weak reference, so that a key event that comes after the controller is
// gone does nothing.
struct HotkeyController::Impl : std::enable_shared_from_this<Impl> {
    explicit Impl(HotkeyLinks links_)
        : links(std::move(links_))
    {
    }

    // Parses and registers `text`, falling back to F9 when it does not parse; logs the
    // outcome. Serialised by `registration`.
    void register_hotkey(std::string_view text);

    // UI thread.
    void on_hotkey_event(platform::ShortcutEvent const& event);

    // The account as a key event hands it to the pipeline; it keeps the state alive while the
    // pipeline's task for the event runs.
    pipeline::HoldAccount account();
    // The runtime task of one re-warm; it keeps the state alive until it ends.
    static boost::asio::awaitable<void> rewarm_after_reconnect(std::shared_ptr<Impl> self);
    // The stored settings with the signed-in session's access token and account mode.
    boost::asio::awaitable<settings::AppSettings> settings_with_session();

    HotkeyLinks links;
    // Held while the shortcut facility's registrations are changed, so that two changes
    // from different threads never interleave their unregister and register.
    std::mutex registration;
};

}
