#include "platform/linux/x11_display.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

#include <poll.h>

#include <X11/Xatom.h>

#include <fmt/format.h>

namespace parlavo::platform::linux {

namespace {

std::mutex connections_mutex;
std::vector<Display*> connections;  // ours, guarded by connections_mutex
// Set once; read by the handler on whatever thread an error arrives.
std::atomic<XErrorHandler> previous_handler = nullptr;
// The traps alive on this thread, innermost last.
thread_local std::vector<std::pair<Display*, X11ErrorTrap*>> trap_owners;

bool is_ours(Display* display)
{
    std::lock_guard lock(connections_mutex);
    return std::find(connections.begin(), connections.end(), display) != connections.end();
}

// Called by Xlib on the thread that read the error, which for our connections is the one
// using it; it may not send requests.
int handle_error(Display* display, XErrorEvent* error)
{
    for (auto it = trap_owners.rbegin(); it != trap_owners.rend(); ++it) {
        if (it->first == display) {
            it->second->record(*error);
            return 0;
        }
    }
    if (is_ours(display))
        return 0;  // a late error of a request nobody waits for, such as to a window now gone
    XErrorHandler const previous = previous_handler.load();
    return previous != nullptr ? previous(display, error) : 0;
}

void install_error_handler()
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        XInitThreads();
        previous_handler = XSetErrorHandler(handle_error);
    });
}

struct XFreeDeleter {
    void operator()(unsigned char* data) const { XFree(data); }
};

// Long enough that a property takes few requests, short enough for one reply to fit easily.
constexpr long property_piece_units = 1 << 18;

// The server hands each client the resource ids of one range: a base of its own, with the
// bits of the resource mask free. The mask comes with the connection set-up and is the same
// for every client of a server. Xlib keeps it in the display structure, where its public
// header names it private4 (resource_mask in Xlibint.h); XCB's set-up reply carries it under
// its own name, but reaching that from Xlib needs libX11-xcb. Replace this with
// xcb_get_setup(XGetXCBConnection(display))->resource_id_mask once the build links it.
XID resource_id_mask(Display* display) { return reinterpret_cast<_XPrivDisplay>(display)->private4; }

}

OsResult<std::unique_ptr<X11Display>> X11Display::open()
{
    char const* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0')
        return os_error("no X display: DISPLAY is not set");
    install_error_handler();
    Display* display = XOpenDisplay(name);
    if (display == nullptr)
        return os_error(fmt::format("cannot open the X display {}", name));
    {
        std::lock_guard lock(connections_mutex);
        connections.push_back(display);
    }
    return std::unique_ptr<X11Display>(new X11Display(display));
}

X11Display::X11Display(Display* display)
    : m_display(display)
{
}

X11Display::~X11Display()
{
    XCloseDisplay(m_display);
    std::lock_guard lock(connections_mutex);
    std::erase(connections, m_display);
}

Window X11Display::root() const { return DefaultRootWindow(m_display); }

Atom X11Display::atom(char const* name) const { return XInternAtom(m_display, name, False); }

std::string X11Display::atom_name(Atom atom) const
{
    X11ErrorTrap trap(m_display);
    char* name = XGetAtomName(m_display, atom);
    if (name == nullptr)
        return {};
    std::string text(name);
    XFree(name);
    return text;
}

std::optional<XEvent> X11Display::next_event(SteadyTime deadline) const
{
    for (;;) {
        // XPending sends what is buffered and reads what has arrived, so an event that is
        // already in Xlib's queue is never left waiting for the socket.
        if (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            return event;
        }
        auto const now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return std::nullopt;
        auto const wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        pollfd descriptor{.fd = ConnectionNumber(m_display), .events = POLLIN, .revents = 0};
        if (::poll(&descriptor, 1, static_cast<int>(wait.count())) < 0 && errno != EINTR)
            return std::nullopt;
    }
}

std::optional<XEvent> X11Display::wait_for(SteadyTime deadline, std::function<bool(XEvent const&)> const& wanted,
                                           std::function<void(XEvent const&)> const& other) const
{
    while (auto event = next_event(deadline)) {
        if (wanted(*event))
            return event;
        if (other)
            other(*event);
    }
    return std::nullopt;
}

std::optional<Time> X11Display::server_time(Window window, SteadyTime deadline,
                                            std::function<void(XEvent const&)> const& other) const
{
    Atom const property = atom("PARLAVO_SERVER_TIME");
    unsigned char const nothing = 0;
    XChangeProperty(m_display, window, property, property, 8, PropModeAppend, &nothing, 0);
    auto const notified = wait_for(
        deadline,
        [&](XEvent const& event) {
            return event.type == PropertyNotify && event.xproperty.window == window && event.xproperty.atom == property;
        },
        other);
    if (!notified)
        return std::nullopt;
    return notified->xproperty.time;
}

X11ErrorTrap::X11ErrorTrap(Display* display)
    : m_display(display)
{
    trap_owners.emplace_back(display, this);
}

X11ErrorTrap::~X11ErrorTrap() { trap_owners.pop_back(); }

std::optional<std::string> X11ErrorTrap::sync()
{
    XSync(m_display, False);
    return m_error;
}

void X11ErrorTrap::record(XErrorEvent const& error)
{
    if (m_error)
        return;
    m_error_code = error.error_code;
    std::array<char, 160> text{};
    XGetErrorText(m_display, error.error_code, text.data(), static_cast<int>(text.size()));
    m_error = fmt::format("{} (request {}.{})", text.data(), error.request_code, error.minor_code);
}

std::optional<X11Property> read_property(Display* display, Window window, Atom property, PropertyRead mode,
                                         std::size_t max_bytes)
{
    X11ErrorTrap trap(display);
    X11Property result;
    long offset = 0;  // in 32-bit units, as the protocol counts
    for (;;) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* raw = nullptr;
        int const status = XGetWindowProperty(display, window, property, offset, property_piece_units, False,
                                              AnyPropertyType, &type, &format, &items, &after, &raw);
        std::unique_ptr<unsigned char, XFreeDeleter> data(raw);
        if (status != Success || type == None)
            return std::nullopt;
        if (offset == 0) {
            result.type = type;
            result.format = format;
        } else if (type != result.type || format != result.format) {
            return std::nullopt;  // replaced while it was being read
        }
        std::size_t const item_size = format == 8 ? 1 : format == 16 ? sizeof(short) : sizeof(long);
        std::size_t const wire_bytes = items * static_cast<std::size_t>(format) / 8;
        if (result.items * static_cast<std::size_t>(format) / 8 + wire_bytes > max_bytes)
            return std::nullopt;
        if (items > 0)
            result.bytes.append(reinterpret_cast<char const*>(data.get()), items * item_size);
        result.items += items;
        offset += static_cast<long>(wire_bytes / 4);
        if (after == 0)
            break;
    }
    if (mode == PropertyRead::Delete)
        XDeleteProperty(display, window, property);
    return result;
}

std::optional<std::size_t> property_size(Display* display, Window window, Atom property)
{
    X11ErrorTrap trap(display);
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* raw = nullptr;
    int const status = XGetWindowProperty(display, window, property, 0, 0, False, AnyPropertyType, &type, &format,
                                          &items, &after, &raw);
    std::unique_ptr<unsigned char, XFreeDeleter> data(raw);
    if (status != Success || type == None)
        return std::nullopt;
    return static_cast<std::size_t>(after);
}

std::vector<unsigned long> long_items(X11Property const& property)
{
    std::vector<unsigned long> values;
    if (property.format != 32)
        return values;
    values.resize(property.items);
    std::copy_n(property.bytes.data(), values.size() * sizeof(unsigned long), reinterpret_cast<char*>(values.data()));
    return values;
}

std::optional<Window> active_window(X11Display& display)
{
    auto const property =
        read_property(display.get(), display.root(), display.atom("_NET_ACTIVE_WINDOW"), PropertyRead::Keep);
    if (!property || property->type != XA_WINDOW)
        return std::nullopt;
    auto const windows = long_items(*property);
    if (windows.empty() || windows.front() == None)
        return std::nullopt;
    return static_cast<Window>(windows.front());
}

bool same_client(Display* display, Window first, Window second)
{
    XID const client_bits = ~resource_id_mask(display);
    return (first & client_bits) == (second & client_bits);
}

}
