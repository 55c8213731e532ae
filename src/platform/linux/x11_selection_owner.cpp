/*
 * Serves the content of the selections held by m_window to other X clients. own stores an Offer
 * per selection and claims it; after that the work is driven by events given to handle, which
 * answers requests through serve and answer and continues large transfers through send_piece each
 * time a requestor deletes its property. The caller has to keep passing events to handle and to
 * call drop_expired when next_deadline is reached, or transfers stall and go on holding their
 * data.
 */
#include "platform/linux/x11_selection_owner.h"

#include <algorithm>

#include "devlog/log.h"

namespace parlavo::platform::linux {

namespace {

constexpr std::string_view x11_selection_owner_log_target = "parlavo_lib::platform::linux::x11_selection_owner";

// Room for the header of a ChangeProperty request within the server's largest request
// without BIG-REQUESTS, the limit requestors expect pieces of a selection to respect.
constexpr std::size_t request_header_bytes = 64;

}

// XMaxRequestSize counts units of four bytes, hence the factor: a server reporting 65535 units
// gives 262140 - 64 = 262076 bytes a piece. `display` and `atoms` are kept by reference and must
// outlive this object.
X11SelectionOwner::X11SelectionOwner(X11Display& display, SelectionAtoms const& atoms,
                                     std::chrono::milliseconds transfer_limit)
    : m_display(display)
    , m_atoms(atoms)
    , m_transfer_limit(transfer_limit)
    , m_piece_bytes(static_cast<std::size_t>(XMaxRequestSize(display.get())) * 4 - request_header_bytes)
{
    // The window is never mapped; it serves as the owner named to the server and as the address
    // for events.
    m_window = XCreateSimpleWindow(display.get(), display.root(), -1, -1, 1, 1, 0, 0, 0);
    // For reading the server's time before taking a selection.
    XSelectInput(display.get(), m_window, PropertyChangeMask);
}

// The server releases any selection a destroyed window still owns, so no separate release is
// needed. The connection must still be open at this point.
X11SelectionOwner::~X11SelectionOwner() { XDestroyWindow(m_display.get(), m_window); }

// Events handed over during the wait for the time go through handle, so requests for an earlier
// offer are still answered meanwhile. On a timeout own has replaced nothing, and an earlier offer
// stays in place.
OsResult<void> X11SelectionOwner::own(Atom selection, ClipboardContent const& content, SteadyTime deadline)
{
    // ICCCM: ownership taken at a real server time, so that requests and the loss of the
    // selection can be told apart from those of an earlier ownership.
    auto const time = m_display.server_time(m_window, deadline, [this](XEvent const& event) { handle(event); });
    if (!time)
        return os_error("the X server did not answer in time");

    Offer offer{.time = *time, .formats = {}};
    for (auto const& format : content.formats) {
        if (is_meta_target(format.type))
            continue;  // answered by us for the content we hold, never from saved answers
        Atom const target = m_display.atom(format.type.c_str());
        // When a target occurs twice the first entry wins, so each atom is stored once and answer
        // has a single candidate.
        bool const repeated = std::any_of(offer.formats.begin(), offer.formats.end(),
                                          [&](Format const& known) { return known.target == target; });
        // The bytes are shared so that a running transfer keeps them after the offer is replaced
        // or erased.
        if (!repeated)
            offer.formats.push_back({target, format.type, std::make_shared<std::string const>(format.data)});
    }
    m_offers[selection] = std::move(offer);

    XSetSelectionOwner(m_display.get(), selection, m_window, *time);
    // XSetSelectionOwner reports no failure, and the server ignores a claim whose time is older
    // than the last change of owner. Asking back is what shows whether the claim held.
    if (XGetSelectionOwner(m_display.get(), selection) != m_window) {
        m_offers.erase(selection);
        return os_error("another program kept the selection");
    }
    return {};
}

std::optional<ClipboardContent> X11SelectionOwner::owned(Atom selection)
{
    auto const offer = m_offers.find(selection);
    if (offer == m_offers.end())
        return std::nullopt;
    // The loss of the selection may still be on its way to us; the server knows for sure.
    if (XGetSelectionOwner(m_display.get(), selection) != m_window) {
        // The SelectionClear that arrives later finds no offer, which handle accepts.
        m_offers.erase(offer);
        return std::nullopt;
    }
    ClipboardContent content;
    for (auto const& format : offer->second.formats)
        content.formats.push_back({format.name, *format.data});
    return content;
}

// The result tells whether the event was meant for us, not whether it changed anything: an
// outdated SelectionClear still gives true, while a property event that matches no transfer gives
// false.
bool X11SelectionOwner::handle(XEvent const& event)
{
    switch (event.type) {
    case SelectionRequest:
        if (event.xselectionrequest.owner != m_window)
            return false;
        serve(event.xselectionrequest);
        return true;
    case SelectionClear: {
        if (event.xselectionclear.window != m_window)
            return false;
        // A loss announced before our latest ownership belongs to an earlier one.
        auto const offer = m_offers.find(event.xselectionclear.selection);
        // With an offer taken at time 5000, a loss stamped 4000 is ignored and one stamped 5200
        // erases the offer. Transfers already running are left to finish from their own share of
        // the data.
        if (offer != m_offers.end() && event.xselectionclear.time >= offer->second.time)
            m_offers.erase(offer);
        return true;
    }
    case PropertyNotify:
        // A deletion is the requestor's sign that it has taken the last piece; new values,
        // including those we write ourselves, are passed over.
        return event.xproperty.state == PropertyDelete && send_piece(event.xproperty);
    default:
        return false;
    }
}

// Each request gets a SelectionNotify, with property None standing for a refusal. The requestor is
// another program's window and can vanish at any moment, so everything sent to it runs under the
// error trap.
void X11SelectionOwner::serve(XSelectionRequestEvent const& request)
{
    // Requestors following the obsolete convention name no property: the target is used.
    Atom const property = request.property != None ? request.property : request.target;
    X11ErrorTrap trap(m_display.get());
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = m_display.get();
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    // answer writes the property before the notification is sent, because the requestor may read
    // it as soon as it is told.
    reply.property = answer(request, property) ? property : None;
    reply.time = request.time;
    // With an empty event mask the server delivers the event to the client that created the
    // requestor window.
    XSendEvent(m_display.get(), request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    if (auto error = trap.sync()) {
        // The requestor went away; a transfer it started has no one to take its pieces.
        PLOG_DEBUG(x11_selection_owner_log_target, "Selection request not answered: {}", *error);
        auto const transfer = std::find_if(m_transfers.begin(), m_transfers.end(), [&](Transfer const& t) {
            return t.requestor == request.requestor && t.property == property;
        });
        if (transfer != m_transfers.end())
            finish(transfer);
    }
}

// Writes the answer into the requestor's property; false when the request is refused.
bool X11SelectionOwner::answer(XSelectionRequestEvent const& request, Atom property)
{
    auto const offer = m_offers.find(request.selection);
    if (offer == m_offers.end())
        return false;
    Display* display = m_display.get();
    if (request.target == m_atoms.targets) {
        std::vector<Atom> targets{m_atoms.targets, m_atoms.timestamp};
        for (auto const& format : offer->second.formats)
            targets.push_back(format.target);
        // Xlib takes 32-bit property data as an array of C long, whatever the size of long. Atom
        // is an unsigned long, so the vector can be passed as it is; the time below is held in a
        // long for the same reason.
        XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char const*>(targets.data()), static_cast<int>(targets.size()));
        return true;
    }
    if (request.target == m_atoms.timestamp) {
        long const time = static_cast<long>(offer->second.time);
        XChangeProperty(display, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<unsigned char const*>(&time), 1);
        return true;
    }
    auto const format = std::find_if(offer->second.formats.begin(), offer->second.formats.end(),
                                     [&](Format const& f) { return f.target == request.target; });
    if (format == offer->second.formats.end())
        return false;
    // Data of exactly m_piece_bytes still goes out in one request; one byte more starts a
    // transfer.
    if (format->data->size() > m_piece_bytes) {
        start_transfer(request.requestor, property, *format);
        return true;
    }
    XChangeProperty(display, request.requestor, property, format->target, 8, PropModeReplace,
                    reinterpret_cast<unsigned char const*>(format->data->data()),
                    static_cast<int>(format->data->size()));
    return true;
}

// INCR: the property first holds the size; each time the requestor deletes it, the next
// piece follows, and an empty piece ends the transfer.
void X11SelectionOwner::start_transfer(Window requestor, Atom property, Format const& format)
{
    // A new request for the same window and property replaces the running transfer. With two
    // entries for one pair, send_piece would find the older one and go on sending outdated data.
    auto const running = std::find_if(m_transfers.begin(), m_transfers.end(), [&](Transfer const& t) {
        return t.requestor == requestor && t.property == property;
    });
    if (running != m_transfers.end())
        m_transfers.erase(running);
    // Deletions on a foreign window are reported only after we ask for them. This comes before the
    // property is written, so that a quick deletion is not missed. The mask is kept per client and
    // leaves the requestor's own unchanged.
    XSelectInput(m_display.get(), requestor, PropertyChangeMask);
    long const size = static_cast<long>(format.data->size());
    XChangeProperty(m_display.get(), requestor, property, m_atoms.incr, 32, PropModeReplace,
                    reinterpret_cast<unsigned char const*>(&size), 1);
    m_transfers.push_back({.requestor = requestor,
                           .property = property,
                           .type = format.target,
                           .data = format.data,
                           .sent = 0,
                           .deadline = std::chrono::steady_clock::now() + m_transfer_limit});
}

bool X11SelectionOwner::send_piece(XPropertyEvent const& event)
{
    auto const transfer = std::find_if(m_transfers.begin(), m_transfers.end(), [&](Transfer const& t) {
        return t.requestor == event.window && t.property == event.atom;
    });
    if (transfer == m_transfers.end())
        return false;
    // With pieces of 262076 bytes, 600000 bytes go out as 262076, 262076 and 75848. The next
    // deletion finds nothing left, so `piece` is 0 and the empty piece is written. The transfer
    // therefore has to stay listed after its last byte is sent, until that closing piece has gone
    // out.
    std::size_t const piece = std::min(m_piece_bytes, transfer->data->size() - transfer->sent);
    X11ErrorTrap trap(m_display.get());
    XChangeProperty(m_display.get(), transfer->requestor, transfer->property, transfer->type, 8, PropModeReplace,
                    reinterpret_cast<unsigned char const*>(transfer->data->data() + transfer->sent),
                    static_cast<int>(piece));
    transfer->sent += piece;
    auto const error = trap.sync();
    if (error)
        PLOG_DEBUG(x11_selection_owner_log_target, "Selection transfer ended by the requestor: {}", *error);
    if (piece == 0 || error)
        finish(transfer);
    return true;
}

void X11SelectionOwner::finish(std::vector<Transfer>::iterator transfer)
{
    // Copied out first, as the erase below invalidates the iterator.
    Window const requestor = transfer->requestor;
    m_transfers.erase(transfer);
    bool const still_used = std::any_of(m_transfers.begin(), m_transfers.end(),
                                        [&](Transfer const& t) { return t.requestor == requestor; });
    // Events are selected for a whole window, not for one property, so they are switched off only
    // after the last transfer to this requestor. The trap covers a window that is already gone.
    if (!still_used) {
        X11ErrorTrap trap(m_display.get());
        XSelectInput(m_display.get(), requestor, NoEventMask);
        (void)trap.sync();
    }
}

// Empty when no transfer is running, so there is nothing to wake up for.
std::optional<SteadyTime> X11SelectionOwner::next_deadline() const
{
    std::optional<SteadyTime> earliest;
    for (auto const& transfer : m_transfers) {
        if (!earliest || transfer.deadline < *earliest)
            earliest = transfer.deadline;
    }
    return earliest;
}

void X11SelectionOwner::drop_expired(SteadyTime now)
{
    for (auto transfer = m_transfers.begin(); transfer != m_transfers.end();) {
        if (transfer->deadline <= now) {
            PLOG_DEBUG(x11_selection_owner_log_target,
                       "Selection transfer dropped: the requestor stopped taking pieces");
            finish(transfer);
            // finish erased an element and made the iterator invalid, so the scan starts over.
            // Each restart follows an erase, so the loop ends.
            transfer = m_transfers.begin();
        } else {
            ++transfer;
        }
    }
}

}
