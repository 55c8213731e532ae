/*
 * Defines the destructors of the desktop interfaces out of line, so their code is emitted in this
 * one object file and not in each file that includes the headers.
 */
#include "platform/accessibility.h"
#include "platform/clipboard.h"
#include "platform/desktop_geometry.h"
#include "platform/foreground_window.h"
#include "platform/global_shortcuts.h"
#include "platform/keyboard.h"

namespace parlavo::platform {

ForegroundWindows::~ForegroundWindows() = default;
KeyboardSynthesizer::~KeyboardSynthesizer() = default;
Keyboard::~Keyboard() = default;
Clipboard::~Clipboard() = default;
Accessibility::~Accessibility() = default;
DesktopGeometry::~DesktopGeometry() = default;
GlobalShortcuts::~GlobalShortcuts() = default;

}
