#pragma once

#include <functional>

#include "platform/os_result.h"
#include "platform/shortcut.h"

namespace parlavo::platform {

enum class ShortcutState { Pressed = 0, Released = 1 };

struct ShortcutEvent {
    Shortcut shortcut;
    ShortcutState state;
};

// Called on the facility's own thread, never on the caller's: it must hand the event on
// (to the UI thread, to the runtime) rather than do slow work there, since no other
// shortcut is reported while it runs.
using ShortcutHandler = std::function<void(ShortcutEvent const&)>;

// Keyboard shortcuts that reach us whichever window has the focus. Holding a shortcut's
// keys gives exactly one press, however long the key repeats, and one release when the key
// goes up, even when its modifiers went up first. The shortcut matches with the lock keys
// (Caps Lock, Num Lock, Scroll Lock) on or off.
//
// The owner creates the facility once and drops it at exit, which removes every shortcut
// and stops the thread. Any thread may register and unregister, the handler included.
class GlobalShortcuts {
public:
    virtual ~GlobalShortcuts();

    // Fails with a text saying why when the system refuses the combination, for example
    // when another program holds it already, and when this facility registered it before.
    // A failed registration leaves nothing behind.
    [[nodiscard]] virtual OsResult<void> register_shortcut(Shortcut const& shortcut, ShortcutHandler handler) = 0;

    // Once this returns, no handler of an earlier registration is called again.
    [[nodiscard]] virtual OsResult<void> unregister_all_shortcuts() = 0;
};

}
