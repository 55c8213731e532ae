#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "platform/os_result.h"

// A global keyboard shortcut as the settings store it: modifier names and one key name
// joined by "+", such as "F9", "CmdOrCtrl+Shift+D" or "Alt+Space". The key names are the
// ones the settings page records from the browser's keyboard events: a character, F1 to F24
// or one of the named keys of web/src/lib/shortcut_keys.json, the list the page refuses
// every other key by. So a combination the user recorded there always parses; the record
// keeps no platform key codes, which each backend derives itself.
namespace parlavo::platform {

struct Modifiers {
    bool control = false;
    bool alt = false;
    bool shift = false;
    bool super = false;
    bool operator==(Modifiers const&) const = default;
};

enum class NamedKey {
    Space,
    Enter,
    Tab,
    Escape,
    Backspace,
    Delete,
    Insert,
    Home,
    End,
    PageUp,
    PageDown,
    ArrowUp,
    ArrowDown,
    ArrowLeft,
    ArrowRight,
    CapsLock,
    NumLock,
    ScrollLock,
    Pause,
    PrintScreen,
    ContextMenu,
};

struct FunctionKey {
    int number = 0;  // 1 to 24
    bool operator==(FunctionKey const&) const = default;
};

// A key that types a character is named by that character; letters are kept upper-case,
// as the settings page writes them, so "d" and "D" are one key.
using ShortcutKey = std::variant<char32_t, FunctionKey, NamedKey>;

struct Shortcut {
    Modifiers modifiers;
    ShortcutKey key;

    // The combination in one spelling, modifiers in a fixed order ("Ctrl+Shift+Space");
    // parse_shortcut reads it back to the same record.
    std::string text() const;
    bool operator==(Shortcut const&) const = default;
};

// Modifier and key names are matched without regard to ASCII case. Modifiers: Ctrl,
// Control, CommandOrControl, CmdOrCtrl (the Control key), Alt, Option, Shift, Super, Meta
// (the Super key). Keys: letters, digits and other single characters, F1 to F24, Space,
// Enter (Return), Tab, Escape (Esc), Backspace, Delete (Del), Insert, Home, End, PageUp,
// PageDown, the arrows (ArrowUp or Up, and so on), CapsLock, NumLock, ScrollLock, Pause,
// PrintScreen and ContextMenu. The key comes last; "+" itself is a
// key when the text ends in "++". Fails with a message naming the offending part.
OsResult<Shortcut> parse_shortcut(std::string_view text);

}
