/*
 * Turns key names, text and screen positions into XTest events on a private Xlib connection. Key
 * names and characters are first resolved to keycodes of the server's current keyboard mapping,
 * and the key events then go through one helper that syncs after each. A press stays down until
 * the matching release is sent. Failures come back as errors prefixed "input: ".
 */
#include "xtest_input.h"

#include <chrono>
#include <thread>

#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace parlavo::e2e {

namespace {

// Between typed keys: the page's engine handles each key in its own process, and a burst
// of keys faster than a person types gains nothing.
constexpr auto key_gap = std::chrono::milliseconds(5);

AppError input_failure(std::string message) { return core::OtherError{"input: " + std::move(message), {}}; }

}

// Opens the display named by DISPLAY; on failure the pointer stays null, and the public calls
// report that as an error.
XTestInput::XTestInput()
    : m_display(XOpenDisplay(nullptr))
{
}

XTestInput::~XTestInput()
{
    if (m_display != nullptr)
        XCloseDisplay(m_display);
}

Result<unsigned> XTestInput::keycode_of(std::string const& key)
{
    if (m_display == nullptr)
        return make_error(input_failure("no connection to the X server"));
    KeySym const symbol = XStringToKeysym(key.c_str());
    // X keycodes start at 8, so 0 can stand for both an unknown name and a symbol that no key
    // carries.
    KeyCode const code = symbol == NoSymbol ? 0 : XKeysymToKeycode(m_display, symbol);
    if (code == 0)
        return make_error(input_failure("the keyboard has no key " + key));
    return code;
}

Result<void> XTestInput::press(std::string const& key)
{
    ASSIGN_OR_RETURN(auto const code, keycode_of(key));
    return send(code, true);
}

Result<void> XTestInput::release(std::string const& key)
{
    ASSIGN_OR_RETURN(auto const code, keycode_of(key));
    return send(code, false);
}

Result<void> XTestInput::type(std::string const& text)
{
    if (m_display == nullptr)
        return make_error(input_failure("no connection to the X server"));
    ASSIGN_OR_RETURN(auto const shift, keycode_of("Shift_L"));
    for (char const character : text) {
        // Where char is signed, UTF-8 bytes above 0x7f are negative and fail the first test.
        // Characters before a rejected one have already been typed.
        if (character < 0x20 || character > 0x7e)
            return make_error(input_failure("only printable ASCII can be typed"));
        // The keysyms of printable ASCII are the characters' own codes.
        auto const symbol = static_cast<KeySym>(character);
        KeyCode const code = XKeysymToKeycode(m_display, symbol);
        if (code == 0)
            return make_error(input_failure(std::string("the keyboard has no key for '") + character + "'"));
        // Group 0, level 0 is what the key gives unshifted: on a US layout 'A' finds the key whose
        // plain symbol is 'a', so Shift is held.
        bool const shifted = XkbKeycodeToKeysym(m_display, code, 0, 0) != symbol;
        if (shifted)
            RETURN_IF_ERROR(send(shift, true));
        RETURN_IF_ERROR(send(code, true));
        RETURN_IF_ERROR(send(code, false));
        if (shifted)
            RETURN_IF_ERROR(send(shift, false));
        std::this_thread::sleep_for(key_gap);
    }
    return {};
}

Result<void> XTestInput::click(int x, int y)
{
    if (m_display == nullptr)
        return make_error(input_failure("no connection to the X server"));
    // Screen -1 means the one the pointer is on. CurrentTime is 0, here a delay of no
    // milliseconds.
    if (!XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime)
        || !XTestFakeButtonEvent(m_display, 1, True, CurrentTime)
        || !XTestFakeButtonEvent(m_display, 1, False, CurrentTime))
        return make_error(input_failure("the X server refused the click"));
    XSync(m_display, False);
    return {};
}

// Does not check the connection itself: callers must have found m_display non-null, as keycode_of
// does.
Result<void> XTestInput::send(unsigned keycode, bool down)
{
    if (!XTestFakeKeyEvent(m_display, keycode, down ? True : False, CurrentTime))
        return make_error(input_failure("the X server refused a key"));
    // Waits until the server has it, so that what the test does next comes after the key.
    XSync(m_display, False);
    return {};
}

}
