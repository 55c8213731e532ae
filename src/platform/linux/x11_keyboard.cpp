#include "platform/linux/x11_keyboard.h"

#include <algorithm>
#include <vector>

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <fmt/format.h>

#include "platform/linux/x11_display.h"

namespace parlavo::platform::linux {

namespace {

// The left-hand modifiers: the ones shortcuts are documented with, and present in every
// keymap that has the modifier at all.
KeySym key_symbol(Key key)
{
    switch (key) {
    case Key::Control:
        return XK_Control_L;
    case Key::Shift:
        return XK_Shift_L;
    case Key::C:
        return XK_c;
    case Key::V:
        return XK_v;
    }
    return NoSymbol;
}

char const* key_name(Key key)
{
    switch (key) {
    case Key::Control:
        return "Control";
    case Key::Shift:
        return "Shift";
    case Key::C:
        return "C";
    case Key::V:
        return "V";
    }
    return "?";
}

class XTestSynthesizer final : public KeyboardSynthesizer {
public:
    explicit XTestSynthesizer(std::unique_ptr<X11Display> display)
        : m_display(std::move(display))
    {
    }

    // Whatever step failed, no key stays down: a stuck Control would turn the user's
    // next keystrokes into shortcuts.
    ~XTestSynthesizer() override
    {
        while (!m_held.empty()) {
            (void)send(m_held.back(), KeyDirection::Release);
            m_held.pop_back();
        }
    }

    OsResult<void> send_key(Key key, KeyDirection direction) override
    {
        // A press counts as held before it is sent: when sending fails, the server may have
        // taken it all the same, and a release is harmless when it did not.
        if (direction == KeyDirection::Press && std::find(m_held.begin(), m_held.end(), key) == m_held.end())
            m_held.push_back(key);
        auto sent = send(key, direction);
        if (sent.has_value() && direction == KeyDirection::Release)
            std::erase(m_held, key);
        return sent;
    }

private:
    OsResult<void> send(Key key, KeyDirection direction)
    {
        Display* display = m_display->get();
        KeyCode const code = XKeysymToKeycode(display, key_symbol(key));
        if (code == 0)
            return os_error(fmt::format("the keyboard map has no key for {}", key_name(key)));
        X11ErrorTrap trap(display);
        XTestFakeKeyEvent(display, code, direction == KeyDirection::Press ? True : False, CurrentTime);
        // Each event reaches the server before the next step, so the caller's pauses between
        // keys are pauses the target sees.
        if (auto error = trap.sync())
            return os_error(fmt::format("the X server refused the {} key: {}", key_name(key), *error));
        return {};
    }

    std::unique_ptr<X11Display> m_display;
    std::vector<Key> m_held;
};

}

OsResult<std::unique_ptr<KeyboardSynthesizer>> X11Keyboard::create_synthesizer()
{
    auto display = X11Display::open();
    if (!display.has_value())
        return os_error(display.error());
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension((*display)->get(), &event_base, &error_base, &major, &minor))
        return os_error("the X server has no XTest extension to synthesise keys with");
    return std::unique_ptr<KeyboardSynthesizer>(new XTestSynthesizer(std::move(*display)));
}

}
