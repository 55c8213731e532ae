#pragma once

#include "platform/keyboard.h"

namespace parlavo::platform::linux {

// Key presses synthesised through the X server's XTest extension; they reach the window
// that has the focus as if typed. Each synthesiser opens a connection of its own, so it
// needs no lock and stays on the thread that created it.
class X11Keyboard final : public Keyboard {
public:
    OsResult<std::unique_ptr<KeyboardSynthesizer>> create_synthesizer() override;
};

}
