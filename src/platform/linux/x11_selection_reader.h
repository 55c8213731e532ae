#pragma once

#include <chrono>
#include <functional>

#include "platform/linux/x11_display.h"
#include "platform/linux/x11_selection_atoms.h"

namespace parlavo::platform::linux {

// Asks a selection's owner for its content in one format and receives it on a window of
// our own, in one piece or incrementally (INCR) when the owner finds it large. Waits are
// bounded: each answer of the owner by `reply_limit`, a whole conversion by the deadline
// the caller gives. Events that belong to someone else (requests to our own selection
// owner) are handed to `other` while it waits.
//
// Used only on the clipboard thread, with that thread's connection.
class X11SelectionReader {
public:
    struct Conversion {
        enum class Outcome { Received, Refused, TooLarge };
        Outcome outcome = Outcome::Refused;
        X11Property value;
    };

    X11SelectionReader(X11Display& display, SelectionAtoms const& atoms, std::chrono::milliseconds reply_limit,
                       std::function<void(XEvent const&)> other);
    ~X11SelectionReader();
    X11SelectionReader(X11SelectionReader const&) = delete;
    X11SelectionReader& operator=(X11SelectionReader const&) = delete;

    // `selection` converted to `target`; an error when the owner did not answer in time.
    OsResult<Conversion> convert(Atom selection, Atom target, SteadyTime deadline, std::size_t max_bytes);

private:
    OsResult<Conversion> receive(Atom selection, Atom target, SteadyTime deadline, std::size_t max_bytes);
    OsResult<Conversion> receive_increments(SteadyTime deadline, std::size_t max_bytes);
    std::optional<XEvent> wait_for(SteadyTime deadline, std::function<bool(XEvent const&)> const& wanted);
    void create_window();

    X11Display& m_display;
    SelectionAtoms const& m_atoms;
    std::chrono::milliseconds m_reply_limit;
    std::function<void(XEvent const&)> m_other;
    Window m_window = None;
};

}
