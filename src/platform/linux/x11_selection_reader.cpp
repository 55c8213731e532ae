/*
 * Fetches a selection by asking its owner to write the converted data into a property of m_window,
 * then takes the bytes from there. convert is the way in: it runs receive, which passes on to
 * receive_increments when the first value is of type INCR, and both block in wait_for. One
 * conversion at a time uses the window, and convert replaces the window after an error or an
 * oversized result.
 */
#include "platform/linux/x11_selection_reader.h"

#include <algorithm>

#include <fmt/format.h>

namespace parlavo::platform::linux {

X11SelectionReader::X11SelectionReader(X11Display& display, SelectionAtoms const& atoms,
                                       std::chrono::milliseconds reply_limit, std::function<void(XEvent const&)> other)
    : m_display(display)
    , m_atoms(atoms)
    , m_reply_limit(reply_limit)
    , m_other(std::move(other))
{
    create_window();
}

X11SelectionReader::~X11SelectionReader() { XDestroyWindow(m_display.get(), m_window); }

void X11SelectionReader::create_window()
{
    m_window = XCreateSimpleWindow(m_display.get(), m_display.root(), -1, -1, 1, 1, 0, 0, 0);
    // The mask is for the pieces of an INCR transfer, which are announced by PropertyNotify.
    // SelectionNotify arrives without being selected.
    XSelectInput(m_display.get(), m_window, PropertyChangeMask);
}

OsResult<X11SelectionReader::Conversion> X11SelectionReader::convert(Atom selection, Atom target, SteadyTime deadline,
                                                                     std::size_t max_bytes)
{
    // Received and Refused keep the window, as the exchange with the owner is over in both cases.
    auto received = receive(selection, target, deadline, max_bytes);
    if (!received.has_value() || received->outcome == Conversion::Outcome::TooLarge) {
        // An owner we stopped listening to may still answer, or go on sending pieces into
        // the old window; a new window keeps that away from the next conversion.
        XDestroyWindow(m_display.get(), m_window);
        create_window();
    }
    return received;
}

OsResult<X11SelectionReader::Conversion> X11SelectionReader::receive(Atom selection, Atom target, SteadyTime deadline,
                                                                     std::size_t max_bytes)
{
    Display* display = m_display.get();
    // Clears any value an earlier conversion left behind, so that it cannot pass for this answer.
    XDeleteProperty(display, m_window, m_atoms.transfer);
    XConvertSelection(display, selection, target, m_atoms.transfer, m_window, CurrentTime);

    // The selection and target are compared as well as the window, so an answer to a different
    // request is not taken for this one.
    auto const notified = wait_for(deadline, [&](XEvent const& event) {
        return event.type == SelectionNotify && event.xselection.requestor == m_window
               && event.xselection.selection == selection && event.xselection.target == target;
    });
    if (!notified)
        return os_error(fmt::format("the owner of the selection did not answer within {}ms", m_reply_limit.count()));
    Atom const property = notified->xselection.property;
    // None comes from an owner that cannot convert to the target, or from the server when the
    // selection has no owner.
    if (property == None)
        return Conversion{.outcome = Conversion::Outcome::Refused};

    // The size is checked before the value is read, so oversized data is given up without being
    // fetched.
    auto const size = property_size(display, m_window, property);
    if (!size)
        return Conversion{.outcome = Conversion::Outcome::Refused};
    if (*size > max_bytes)
        return Conversion{.outcome = Conversion::Outcome::TooLarge};
    // Deleting the property is the receipt the owner waits for before its next step.
    auto value = read_property(display, m_window, property, PropertyRead::Delete, max_bytes);
    if (!value)
        return Conversion{.outcome = Conversion::Outcome::Refused};
    // The value just read only announces the transfer and is not used further. Its deletion has
    // already told the owner to send the first piece.
    if (value->type == m_atoms.incr)
        return receive_increments(deadline, max_bytes);
    return Conversion{.outcome = Conversion::Outcome::Received, .value = std::move(*value)};
}

// The owner writes one piece at a time into our property, each after we deleted the one
// before, and ends with an empty piece.
OsResult<X11SelectionReader::Conversion> X11SelectionReader::receive_increments(SteadyTime deadline,
                                                                                std::size_t max_bytes)
{
    Display* display = m_display.get();
    // A type of None marks that no piece has arrived yet.
    X11Property whole;
    for (;;) {
        // Only new values count: our own deletions raise PropertyNotify on this window too.
        auto const written = wait_for(deadline, [&](XEvent const& event) {
            return event.type == PropertyNotify && event.xproperty.window == m_window
                   && event.xproperty.atom == m_atoms.transfer && event.xproperty.state == PropertyNewValue;
        });
        if (!written)
            return os_error(
                fmt::format("the owner of the selection stopped sending within {}ms", m_reply_limit.count()));
        std::size_t const received_bytes = whole.bytes.size();
        auto const size = property_size(display, m_window, m_atoms.transfer);
        if (!size)
            continue;  // a notification of a piece already taken
        // The limit applies to the sum: with max_bytes 1000000 and 900000 received, a piece of
        // 150000 ends the transfer.
        if (received_bytes + *size > max_bytes)
            return Conversion{.outcome = Conversion::Outcome::TooLarge};
        auto piece = read_property(display, m_window, m_atoms.transfer, PropertyRead::Delete, max_bytes);
        if (!piece)
            continue;
        // An owner with nothing to send may write the empty piece straight away. That is a success
        // with no bytes, and the type is taken from this piece.
        if (piece->items == 0) {
            if (whole.type == None) {
                whole.type = piece->type;
                whole.format = piece->format;
            }
            return Conversion{.outcome = Conversion::Outcome::Received, .value = std::move(whole)};
        }
        if (whole.type == None) {
            whole.type = piece->type;
            whole.format = piece->format;
        } else if (piece->type != whole.type || piece->format != whole.format) {
            // Bytes of different types or item sizes cannot be joined under one type and item
            // count.
            return os_error("the owner of the selection changed the format during a transfer");
        }
        whole.bytes += piece->bytes;
        whole.items += piece->items;
    }
}

std::optional<XEvent> X11SelectionReader::wait_for(SteadyTime deadline,
                                                   std::function<bool(XEvent const&)> const& wanted)
{
    // The reply limit starts anew with each wait, the deadline does not. With a limit of 500ms and
    // 2s left, the wait ends after 500ms; with 200ms left, after 200ms. A slow but steady INCR
    // sender is thus stopped by the deadline alone.
    auto const answer_by = std::min(deadline, std::chrono::steady_clock::now() + m_reply_limit);
    return m_display.wait_for(answer_by, wanted, m_other);
}

}
