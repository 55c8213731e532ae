#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <X11/Xlib.h>

#include "platform/os_result.h"

// One connection to the X server, for the X11 desktop facilities. Xlib's default error
// handler ends the process on any protocol error, and a window vanishing between two
// requests is an ordinary event on a desktop: every connection opened here has its errors
// kept away from that handler. An error raised inside an X11ErrorTrap is recorded in the
// trap; any other error of our connections is ignored, and errors of connections opened
// elsewhere (the toolkit's) still go to the handler that was installed before ours.
//
// A connection is used by one thread at a time; the owner serialises its calls.
namespace parlavo::platform::linux {

using SteadyTime = std::chrono::steady_clock::time_point;

class X11Display {
public:
    // Opens the display named by DISPLAY; fails with a text when there is none.
    static OsResult<std::unique_ptr<X11Display>> open();
    ~X11Display();
    X11Display(X11Display const&) = delete;
    X11Display& operator=(X11Display const&) = delete;

    Display* get() const { return m_display; }
    Window root() const;
    Atom atom(char const* name) const;
    std::string atom_name(Atom atom) const;

    // The next event, waiting until `deadline` at most; none when the time ran out.
    std::optional<XEvent> next_event(SteadyTime deadline) const;
    // Waits until `deadline` at most for an event `wanted` accepts; every other event is
    // handed to `other` (when given) on the way.
    std::optional<XEvent> wait_for(SteadyTime deadline, std::function<bool(XEvent const&)> const& wanted,
                                   std::function<void(XEvent const&)> const& other = {}) const;
    // The server's current time, read from the notification of an empty change to a
    // property of `window`, which must select PropertyChangeMask. Requests that take a
    // timestamp (selection ownership, activation) need a time the server has seen.
    std::optional<Time> server_time(Window window, SteadyTime deadline,
                                    std::function<void(XEvent const&)> const& other = {}) const;

private:
    explicit X11Display(Display* display);

    Display* m_display;
};

// Records the first protocol error of one connection raised on this thread while it lives.
// Traps nest; the innermost one for the connection records.
class X11ErrorTrap {
public:
    explicit X11ErrorTrap(Display* display);
    ~X11ErrorTrap();
    X11ErrorTrap(X11ErrorTrap const&) = delete;
    X11ErrorTrap& operator=(X11ErrorTrap const&) = delete;

    // Waits until the server has handled every request sent so far; the error text of the
    // first of them that failed, if any did.
    std::optional<std::string> sync();

    // The protocol's code of that error (BadAccess, BadWindow...), for callers that tell
    // one failure from another; read after sync().
    std::optional<unsigned char> error_code() const { return m_error_code; }

    void record(XErrorEvent const& error);

private:
    Display* m_display;
    std::optional<std::string> m_error;
    std::optional<unsigned char> m_error_code;
};

// A property's value as Xlib returns it: items of `format` bits, each 8-bit item one byte,
// each 16-bit item a short and each 32-bit item a long in memory.
struct X11Property {
    Atom type = None;
    int format = 0;
    std::string bytes;
    unsigned long items = 0;
};

enum class PropertyRead { Keep, Delete };

// The whole value of `property` on `window`, read in pieces; none when it is not set, the
// window is gone or the value is longer than `max_bytes`.
std::optional<X11Property> read_property(Display* display, Window window, Atom property, PropertyRead mode,
                                         std::size_t max_bytes = 1 << 20);
// The length in bytes of the value of `property` on `window`; none when it is not set.
std::optional<std::size_t> property_size(Display* display, Window window, Atom property);
// The 32-bit items of a property (atoms, windows, cardinals).
std::vector<unsigned long> long_items(X11Property const& property);

// The window the window manager names as active (EWMH _NET_ACTIVE_WINDOW); none without a
// window manager that keeps it, or while no window is active.
std::optional<Window> active_window(X11Display& display);
// Whether `first` and `second` were made by the same client of the X server, the one
// connection a program keeps for all its windows, hidden ones included.
bool same_client(Display* display, Window first, Window second);

}
