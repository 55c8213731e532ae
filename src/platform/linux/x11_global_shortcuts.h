#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/global_shortcuts.h"
#include "platform/linux/x11_connection_thread.h"
#include "platform/linux/x11_display.h"
#include "platform/linux/x11_key_grab.h"

namespace parlavo::platform::linux {

// Global shortcuts as key grabs on the root window of an X connection of our own, served
// by a thread of our own ("x11-shortcuts") that reads the key events and calls the
// handlers. The server is asked for detectable auto-repeat, so a held key sends repeated
// presses without the releases in between; the first press is reported and the repeats are
// dropped. The release is reported to the registration whose press was, since the grab
// stays on until the key goes up whatever happened to the modifiers meanwhile.
//
// Registering and unregistering run on the thread as jobs: any thread posts them and waits
// for their answer at most `reply_limit`; the handlers, on the thread itself, run them at
// once. The destructor stops and joins the thread, then releases every grab.
class X11GlobalShortcuts final : public GlobalShortcuts {
public:
    static OsResult<std::unique_ptr<X11GlobalShortcuts>> start(std::chrono::milliseconds reply_limit);
    ~X11GlobalShortcuts() override;
    X11GlobalShortcuts(X11GlobalShortcuts const&) = delete;
    X11GlobalShortcuts& operator=(X11GlobalShortcuts const&) = delete;

    OsResult<void> register_shortcut(Shortcut const& shortcut, ShortcutHandler handler) override;
    OsResult<void> unregister_all_shortcuts() override;

private:
    struct Registration {
        Shortcut shortcut;
        X11KeyGrab grab;
        ShortcutHandler handler;
    };
    class Reply;

    X11GlobalShortcuts(std::unique_ptr<X11Display> display, std::chrono::milliseconds reply_limit);
    // Runs `job` on the thread and waits for what it answers, at most the reply limit.
    OsResult<void> run_on_thread(std::function<OsResult<void>()> job);
    OsResult<void> add(Shortcut const& shortcut, ShortcutHandler handler);
    void handle(XEvent const& event);
    void notify(std::size_t registration, ShortcutState state);

    std::unique_ptr<X11Display> m_display;
    std::chrono::milliseconds m_reply_limit;

    // Used on the thread only, and by the destructor once it is joined.
    std::vector<Registration> m_registrations;
    std::map<KeyCode, std::size_t> m_held;  // keys down since a reported press, to their registration

    std::unique_ptr<X11ConnectionThread> m_thread;
};

}
