#pragma once

#include <string>

#include "core/result.h"

typedef struct _XDisplay Display;

// The keyboard and the mouse as the X server's test extension (XTest) drives them: the
// server delivers the keys and clicks to whatever has the focus, grabbed the key or lies
// under the pointer, as it does real ones. A connection of its own; one test thread uses
// an object.
namespace parlavo::e2e {

class XTestInput {
public:
    XTestInput();
    ~XTestInput();
    XTestInput(XTestInput const&) = delete;
    XTestInput& operator=(XTestInput const&) = delete;

    // `key` is an X key name: "F9", "Return", "Control_L".
    Result<void> press(std::string const& key);
    Result<void> release(std::string const& key);
    // Types printable ASCII text key by key, with Shift where the keyboard needs it.
    Result<void> type(std::string const& text);
    // A left click at screen position (x, y).
    Result<void> click(int x, int y);

private:
    Result<void> send(unsigned keycode, bool down);
    Result<unsigned> keycode_of(std::string const& key);

    Display* m_display;
};

}
