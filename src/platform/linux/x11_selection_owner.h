#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/clipboard.h"
#include "platform/linux/x11_display.h"
#include "platform/linux/x11_selection_atoms.h"

namespace parlavo::platform::linux {

// Our side of a selection we own: answers other programs' requests for its formats
// (TARGETS, TIMESTAMP and each format of the content; MULTIPLE is refused), sending data
// larger than one request in pieces (INCR), and forgets the content when another program
// takes the selection. A transfer whose requestor stops taking pieces is dropped after
// `transfer_limit`.
//
// Used only on the clipboard thread, with that thread's connection; it owns the window
// that holds our selections.
class X11SelectionOwner {
public:
    X11SelectionOwner(X11Display& display, SelectionAtoms const& atoms, std::chrono::milliseconds transfer_limit);
    ~X11SelectionOwner();
    X11SelectionOwner(X11SelectionOwner const&) = delete;
    X11SelectionOwner& operator=(X11SelectionOwner const&) = delete;

    // Takes `selection` to offer `content`, with a timestamp read by `deadline`; fails when
    // the server leaves the selection with another owner.
    OsResult<void> own(Atom selection, ClipboardContent const& content, SteadyTime deadline);
    // What we offer as `selection`, while we still own it.
    std::optional<ClipboardContent> owned(Atom selection);

    // Handles an event of the selections we own; false when it is not one of ours.
    bool handle(XEvent const& event);
    // When the oldest transfer in progress gives up.
    std::optional<SteadyTime> next_deadline() const;
    void drop_expired(SteadyTime now);

private:
    struct Format {
        Atom target = None;
        std::string name;
        std::shared_ptr<std::string const> data;
    };
    struct Offer {
        Time time = CurrentTime;
        std::vector<Format> formats;
    };
    struct Transfer {
        Window requestor = None;
        Atom property = None;
        Atom type = None;
        std::shared_ptr<std::string const> data;
        std::size_t sent = 0;
        SteadyTime deadline;
    };

    void serve(XSelectionRequestEvent const& request);
    bool answer(XSelectionRequestEvent const& request, Atom property);
    void start_transfer(Window requestor, Atom property, Format const& format);
    bool send_piece(XPropertyEvent const& event);
    void finish(std::vector<Transfer>::iterator transfer);

    X11Display& m_display;
    SelectionAtoms const& m_atoms;
    std::chrono::milliseconds m_transfer_limit;
    std::size_t m_piece_bytes;
    Window m_window = None;
    std::map<Atom, Offer> m_offers;
    std::vector<Transfer> m_transfers;
};

}
