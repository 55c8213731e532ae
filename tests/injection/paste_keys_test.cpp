/*
 * Checks which paste keys are chosen for a window class: the listed terminal classes get
 * Ctrl+Shift+V, and other, empty or absent classes get plain Ctrl+V.
 */
#include "injection/paste_keys.h"

#include <gtest/gtest.h>

namespace parlavo::injection {
namespace {

TEST(PasteKeys, TerminalClassesInAnyCaseGetShift)
{
    struct Case {
        std::optional<std::string> window_class;
        PasteKeys keys;
    };
    // The last rows are near misses: "terminal" and "xterm-like" share text with terminal classes
    // yet get CtrlV, so loosening the match to a prefix or substring test would fail here.
    Case const cases[] = {
        {"gnome-terminal-server", PasteKeys::CtrlShiftV},
        {"Gnome-terminal", PasteKeys::CtrlShiftV},
        {"XTerm", PasteKeys::CtrlShiftV},
        {"xterm", PasteKeys::CtrlShiftV},
        {"URxvt", PasteKeys::CtrlShiftV},
        {"KONSOLE", PasteKeys::CtrlShiftV},
        {"Terminator", PasteKeys::CtrlShiftV},
        {"org.wezfurlong.wezterm", PasteKeys::CtrlShiftV},
        {"st-256color", PasteKeys::CtrlShiftV},
        {"Gedit", PasteKeys::CtrlV},
        {"firefox", PasteKeys::CtrlV},
        {"terminal", PasteKeys::CtrlV},
        {"xterm-like", PasteKeys::CtrlV},
        {"", PasteKeys::CtrlV},
        {std::nullopt, PasteKeys::CtrlV},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.window_class.value_or("(no class)"));
        EXPECT_EQ(paste_keys_for(c.window_class), c.keys);
    }
}

}
}
