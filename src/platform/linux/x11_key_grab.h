#pragma once

#include <vector>

#include <X11/Xlib.h>

#include "platform/os_result.h"
#include "platform/shortcut.h"

namespace parlavo::platform::linux {

// One shortcut grabbed on the root window: the server sends us its key events whichever
// window has the focus, and the focused window no longer sees them. A passive grab matches
// the modifier bits exactly, lock keys included, so the combination is grabbed once for
// every state of Caps Lock, Num Lock and Scroll Lock; the bits of Num Lock, Scroll Lock,
// Alt and Super are read from the server's modifier map, where the keyboard layout put them.
//
// Used on the thread that owns the connection; dropping the grab releases it.
class X11KeyGrab {
public:
    // Fails when the keyboard has no key for the shortcut or the server refuses any of the
    // grabs (BadAccess: another program holds the combination); nothing stays grabbed then.
    static OsResult<X11KeyGrab> grab(Display* display, Shortcut const& shortcut);
    ~X11KeyGrab();
    X11KeyGrab(X11KeyGrab&& other) noexcept;
    X11KeyGrab& operator=(X11KeyGrab&& other) = delete;
    X11KeyGrab(X11KeyGrab const&) = delete;
    X11KeyGrab& operator=(X11KeyGrab const&) = delete;

    KeyCode key_code() const { return m_key_code; }
    // A press of our key with exactly our modifiers, whatever the lock keys' state.
    bool matches(XKeyEvent const& press) const;

private:
    X11KeyGrab(Display* display, KeyCode key_code, unsigned int modifiers, std::vector<unsigned int> lock_states);

    Display* m_display;
    KeyCode m_key_code;
    unsigned int m_modifiers;
    std::vector<unsigned int> m_lock_states;  // every combination of the lock bits, none included
};

}
