/*
 * Recognises terminal emulators by looking up the lower-cased window class in a fixed list.
 */
#include "platform/terminal_windows.h"

#include <algorithm>

#include "text/lower_case.h"

namespace parlavo::platform {
namespace {

// In lower case.
constexpr std::string_view terminal_classes[] = {
    "gnome-terminal-server",  // GNOME Terminal
    "gnome-terminal",
    "konsole",
    "xfce4-terminal",
    "xterm",
    "urxvt",  // rxvt-unicode
    "alacritty",
    "kitty",
    "tilix",
    "terminator",
    "mate-terminal",
    "lxterminal",
    "qterminal",
    "wezterm",
    "org.wezfurlong.wezterm",  // WezTerm's class in its current releases
    "foot",
    "st-256color",  // st
};

}

bool is_terminal_window_class(std::string_view window_class)
{
    // The whole class must match: "XTerm" is found as "xterm", "xterm2" is not. An entry with a
    // capital letter would never match.
    return std::ranges::find(terminal_classes, text::to_lower(window_class)) != std::end(terminal_classes);
}

}
