/*
 * Tests the window class with is_terminal_window_class; a class that is absent skips the test.
 */
#include "injection/paste_keys.h"

#include "platform/terminal_windows.h"

namespace parlavo::injection {

PasteKeys paste_keys_for(std::optional<std::string> const& window_class)
{
    if (window_class && platform::is_terminal_window_class(*window_class))
        return PasteKeys::CtrlShiftV;
    return PasteKeys::CtrlV;
}

}
