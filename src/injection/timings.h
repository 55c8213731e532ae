#pragma once

#include <chrono>

// The fixed pauses of a text injection through the clipboard, with their shipped values. The
// program's assembly passes `Timings{}`; tests pass short ones, since these are real sleeps
// of the injector thread.
namespace parlavo::injection {

using namespace std::chrono_literals;

struct Timings {
    // After writing the clipboard, before reading it back: our selection owner needs a moment
    // before the desktop sees the new content.
    std::chrono::milliseconds clipboard_settle = 50ms;
    // Before the first key of the paste, so the target has the focus it was just given.
    std::chrono::milliseconds before_keys = 30ms;
    // Between the modifiers going down and the V key: some toolkits miss a modifier pressed
    // in the same instant as the key it modifies.
    std::chrono::milliseconds modifier_hold = 20ms;
    // The time the target gets to ask for the clipboard and insert it, before the clipboard
    // is given back to its previous content.
    std::chrono::milliseconds paste_settle = 400ms;
    // After bringing the target back to the front late, before the clipboard changes again.
    std::chrono::milliseconds after_late_reactivation = 30ms;
};

}
