#include "injection/paste_keys.h"

#include <algorithm>
#include <string_view>

#include "text/lower_case.h"

namespace parlavo::injection {
namespace {

// The window classes of the terminal emulators that paste on Ctrl+Shift+V, in lower case:
// emulators and desktop versions differ in the case of their class ("XTerm" and "xterm",
// "Terminator" and "terminator", "Gnome-terminal" for the server's windows).
constexpr std::string_view terminal_classes[] = {
    "gnome-terminal-server",  // GNOME Terminal
    "gnome-terminal",
    "konsole",
    "xfce4-terminal",
    "xterm",
    "urxvt",                  // rxvt-unicode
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
    "st-256color",            // st
};

}

PasteKeys paste_keys_for(std::optional<std::string> const& window_class)
{
    if (!window_class)
        return PasteKeys::CtrlV;
    auto const lower = text::to_lower(*window_class);
    return std::ranges::find(terminal_classes, lower) != std::end(terminal_classes) ? PasteKeys::CtrlShiftV
                                                                                    : PasteKeys::CtrlV;
}

}
