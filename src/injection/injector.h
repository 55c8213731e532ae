#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/result.h"
#include "injection/active_app.h"
#include "injection/paste_keys.h"
#include "injection/timings.h"
#include "platform/accessibility.h"
#include "platform/clipboard.h"
#include "platform/keyboard.h"

// Puts the finished text of a dictation into the target application: straight into the
// focused field through the accessibility service when that field belongs to the target
// window's process, otherwise by a synthesised paste through the clipboard, whose previous
// content (every format of it) is put back afterwards. Where the field's text before the
// caret can be read, a dictation that would run into it ("Hello world.Again.") gets one
// space in front.
//
// Owned by the program's assembly beside the ActiveApp it reads the target window from.
// inject_text blocks for its whole run (half a second on the paste path) and runs only on
// the injector thread (InjectorThread), one injection at a time.
namespace parlavo::injection {

class Injector {
public:
    Injector(platform::Clipboard& clipboard, platform::Keyboard& keyboard, platform::Accessibility& accessibility,
             ActiveApp& active_app, Timings timings = {});
    Injector(Injector const&) = delete;
    Injector& operator=(Injector const&) = delete;

    // Injects `text` into the window recorded at the hotkey press. `target` is that window's
    // executable path: when another application is found in front around the paste, the
    // target window is brought back; without a target no focus is compared.
    Result<void> inject_text(std::string const& text, std::optional<std::string> const& target);

    // Replaces the real sleeps of the pauses, so a test sees where each pause falls.
    void set_sleep_for_testing(std::function<void(std::chrono::milliseconds)> sleep);

private:
    enum class AccessibilityOutcome { Inserted, Unsupported, Failed };

    // `field`: the focused field as read before the insertion, if it could be read.
    AccessibilityOutcome insert_via_accessibility(std::string const& text, std::optional<std::int64_t> pid,
                                                  std::optional<platform::FocusedText> const& field);
    platform::ClipboardContent save_clipboard();
    Result<void> paste(std::string const& text, std::optional<std::string> const& target);
    Result<void> press_paste_keys();
    Result<void> send_paste_keys(platform::KeyboardSynthesizer& synthesizer, PasteKeys keys, bool& paste_sent);

    platform::Clipboard& m_clipboard;
    platform::Keyboard& m_keyboard;
    platform::Accessibility& m_accessibility;
    ActiveApp& m_active_app;
    Timings m_timings;
    std::function<void(std::chrono::milliseconds)> m_sleep;
};

}
