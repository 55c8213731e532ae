#pragma once

#include <memory>
#include <string>

#include "platform/os_result.h"

namespace parlavo::platform {

enum class Key { Control, Shift, C, V };
enum class KeyDirection { Press, Release };

// Synthesised key presses into the window that has the focus. One synthesiser serves one
// key sequence on one thread; dropping it releases every key it still holds down, so no
// modifier stays stuck whatever step failed.
class KeyboardSynthesizer {
public:
    virtual ~KeyboardSynthesizer();

    virtual OsResult<void> send_key(Key key, KeyDirection direction) = 0;
};

// Makes synthesisers. Any thread may call; the synthesiser stays on the calling thread.
class Keyboard {
public:
    virtual ~Keyboard();

    // Fails with the system's text when input cannot be synthesised (no display, no XTest).
    virtual OsResult<std::unique_ptr<KeyboardSynthesizer>> create_synthesizer() = 0;
};

}
