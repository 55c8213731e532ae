/*
 * Collects the atoms of one X connection in a plain struct. The members set to XA_ constants are
 * predefined by the protocol; the others stay None until intern looks them all up in one call.
 */
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "platform/linux/selection_formats.h"

namespace parlavo::platform::linux {

// The atoms the selection protocol uses, interned once per connection.
struct SelectionAtoms {
    Atom clipboard = None;
    Atom primary = XA_PRIMARY;
    Atom targets = None;
    Atom multiple = None;
    Atom timestamp = None;
    Atom incr = None;
    Atom utf8_string = None;
    Atom utf8_plain = None;
    Atom latin1_string = XA_STRING;
    // Where conversions for us are delivered, on our requestor window.
    Atom transfer = None;

    static SelectionAtoms intern(Display* display)
    {
        // The assignments below pick results by position, so CLIPBOARD at 0 lands in `clipboard`
        // and PARLAVO_SELECTION at 7 in `transfer`. A name inserted in the middle shifts those
        // after it. Names passed through data() must be null-terminated, as Xlib reads C strings.
        char const* names[] = {"CLIPBOARD",
                               "TARGETS",
                               "MULTIPLE",
                               "TIMESTAMP",
                               "INCR",
                               utf8_target.data(),
                               utf8_plain_target.data(),
                               "PARLAVO_SELECTION"};
        Atom atoms[std::size(names)] = {};
        XInternAtoms(display, const_cast<char**>(names), static_cast<int>(std::size(names)), False, atoms);
        SelectionAtoms interned;
        interned.clipboard = atoms[0];
        interned.targets = atoms[1];
        interned.multiple = atoms[2];
        interned.timestamp = atoms[3];
        interned.incr = atoms[4];
        interned.utf8_string = atoms[5];
        interned.utf8_plain = atoms[6];
        interned.transfer = atoms[7];
        return interned;
    }
};

}
