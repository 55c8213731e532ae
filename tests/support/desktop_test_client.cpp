/*
 * Plays other X programs for the desktop tests: a plain window, a client that pastes and a client
 * that copies. The requestor asks for a conversion on a throwaway window and polls its connection
 * until the answer or the deadline comes. The owner takes a selection and then serves requests
 * from its own thread, writing the data to the requestor's property before sending the notice.
 * Once that thread runs, it alone uses the owner's connection until the destructor has joined it;
 * the lists shared with the test sit behind a mutex.
 */
#include "support/desktop_test_client.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include <poll.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace parlavo::testing {

namespace {

// The whole value of a property, deleting it: the receipt a selection owner waits for.
std::optional<SelectionData> take_property(Display* display, Window window, Atom property, Atom& type)
{
    // The length argument counts 32-bit units, so the request covers just under 2 GiB. The server
    // deletes the property only when no bytes are left unread, which a single read of that size
    // ensures.
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 0x1fffffff, True, AnyPropertyType, &type, &format, &items,
                           &after, &data)
            != Success
        || type == None) {
        return std::nullopt;
    }
    // Xlib hands over 32-bit items as C longs, so on a 64-bit system three atoms take 24 bytes
    // here, not 12.
    std::size_t const item_size = format == 8 ? 1 : format == 16 ? sizeof(short) : sizeof(long);
    SelectionData result{.type = {},
                         .format = format,
                         .bytes = std::string(reinterpret_cast<char*>(data), items * item_size)};
    XFree(data);
    char* name = XGetAtomName(display, type);
    result.type = name;
    XFree(name);
    return result;
}

void wait_readable(Display* display, std::chrono::milliseconds limit)
{
    // Requests still in Xlib's buffer must reach the server first, or the wait would be for an
    // answer to something never sent.
    XFlush(display);
    pollfd descriptor{.fd = ConnectionNumber(display), .events = POLLIN, .revents = 0};
    ::poll(&descriptor, 1, static_cast<int>(limit.count()));
}

}

bool eventually(std::function<bool()> const& condition, std::chrono::milliseconds limit)
{
    // The condition is tested before the clock, so even a limit of zero checks it once.
    auto const deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TestDisplay::TestDisplay()
    : m_display(XOpenDisplay(nullptr))
{
    if (m_display == nullptr)
        throw std::runtime_error("the test cannot open the X display");
}

TestDisplay::~TestDisplay() { XCloseDisplay(m_display); }

TestWindow::TestWindow(TestDisplay& display, WindowSetup const& setup)
    : m_display(display)
{
    Display* d = display.get();
    m_window = XCreateSimpleWindow(d, display.root(), 10, 10, 200, 100, 0, 0, 0xFFFFFF);
    // Xlib wants writable char pointers in the hint, hence the local strings that live until the
    // call is done.
    XClassHint hint{};
    std::string name = "parlavo-test";
    hint.res_name = name.data();
    std::string window_class = setup.window_class;
    hint.res_class = window_class.data();
    XSetClassHint(d, m_window, &hint);
    if (setup.with_pid) {
        // A long rather than a pid_t, since Xlib reads each item of a 32-bit property as a long.
        long const pid = ::getpid();
        XChangeProperty(d, m_window, display.atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char const*>(&pid), 1);
    }
    std::string machine = setup.client_machine.value_or("");
    if (!setup.client_machine) {
        // Zero-filled and passed one byte short, so the name stays terminated even when it is cut
        // off.
        char host[256] = {};
        ::gethostname(host, sizeof host - 1);
        machine = host;
    }
    XChangeProperty(d, m_window, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<unsigned char const*>(machine.data()), static_cast<int>(machine.size()));
    if (setup.event_mask != 0)
        XSelectInput(d, m_window, setup.event_mask);
    // Makes the server process the requests now, so that other connections can find the window
    // with its properties in place.
    XSync(d, False);
}

TestWindow::~TestWindow() { destroy(); }

void TestWindow::map()
{
    XMapRaised(m_display.get(), m_window);
    XSync(m_display.get(), False);
}

void TestWindow::destroy()
{
    // The destructor calls this too, so a window the test has already destroyed must not be
    // destroyed twice.
    if (m_window == None)
        return;
    XDestroyWindow(m_display.get(), m_window);
    XSync(m_display.get(), False);
    m_window = None;
}

std::optional<XEvent> TestRequestor::wait_event(Window window, int type, std::chrono::steady_clock::time_point deadline)
{
    Display* d = m_display.get();
    for (;;) {
        XEvent event;
        while (XCheckTypedWindowEvent(d, window, type, &event)) {
            // Taking a property deletes it, which raises a PropertyNotify as well; only newly
            // written values count, and the deletions are dropped.
            if (type != PropertyNotify || event.xproperty.state == PropertyNewValue)
                return event;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        // A short wait, so the deadline is looked at again even when nothing arrives.
        wait_readable(d, std::chrono::milliseconds(5));
    }
}

std::optional<SelectionData> TestRequestor::convert(char const* selection, char const* target,
                                                    std::chrono::milliseconds limit)
{
    Display* d = m_display.get();
    auto const deadline = std::chrono::steady_clock::now() + limit;
    // A new window for each request keeps a late answer to an earlier one from being taken for
    // this one.
    Window const window = XCreateSimpleWindow(d, m_display.root(), 0, 0, 1, 1, 0, 0, 0);
    // Selected before the request, because the pieces of an incremental answer are announced only
    // by property changes. SelectionNotify needs no mask.
    XSelectInput(d, window, PropertyChangeMask);
    Atom const property = m_display.atom("PARLAVO_TEST_PASTE");
    XConvertSelection(d, m_display.atom(selection), m_display.atom(target), property, window, CurrentTime);

    std::optional<SelectionData> result;
    m_incremental = false;
    auto const notified = wait_event(window, SelectionNotify, deadline);
    // A property of None is the owner's refusal; like a timeout, it leaves the result empty.
    if (notified && notified->xselection.property != None) {
        Atom type = None;
        result = take_property(d, window, property, type);
        // INCR announces an answer in pieces, and deleting that property, as take_property just
        // did, tells the owner to start. The one deadline covers the whole transfer, and running
        // out of time midway gives no result rather than a partial one.
        if (result && type == m_display.atom("INCR")) {
            result.reset();
            m_incremental = true;
            SelectionData whole;
            while (auto written = wait_event(window, PropertyNotify, deadline)) {
                if (written->xproperty.atom != property)
                    continue;
                auto piece = take_property(d, window, property, type);
                // The event for the INCR value itself may still be queued, with its property
                // already taken. If the first piece is there by then, it is read now and its own
                // event finds nothing.
                if (!piece)
                    continue;
                // An empty piece marks the end of the transfer.
                if (piece->bytes.empty()) {
                    result = whole;
                    break;
                }
                whole.type = piece->type;
                whole.format = piece->format;
                whole.bytes += piece->bytes;
            }
        }
    }
    XDestroyWindow(d, window);
    XSync(d, False);
    return result;
}

std::vector<std::string> TestRequestor::targets(char const* selection)
{
    std::vector<std::string> names;
    auto const listed = convert(selection, "TARGETS");
    if (!listed || listed->type != "ATOM")
        return names;
    // The bytes hold one long per atom, as Xlib delivered them, which is the size of Atom. They
    // are copied into a vector so that they are read as properly aligned atoms.
    std::vector<Atom> atoms(listed->bytes.size() / sizeof(Atom));
    std::copy_n(listed->bytes.data(), atoms.size() * sizeof(Atom), reinterpret_cast<char*>(atoms.data()));
    for (Atom atom : atoms) {
        char* name = XGetAtomName(m_display.get(), atom);
        names.emplace_back(name);
        XFree(name);
    }
    return names;
}

TestSelectionOwner::TestSelectionOwner(char const* selection, std::map<std::string, SelectionData> formats,
                                       Answers answers, std::optional<WindowSetup> front)
    : m_selection(m_display.atom(selection))
    , m_formats(std::move(formats))
    , m_answers(answers)
{
    Display* d = m_display.get();
    m_window = XCreateSimpleWindow(d, m_display.root(), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(d, m_selection, m_window, CurrentTime);
    // Before the thread starts: from then on the connection is the thread's.
    if (front) {
        m_front = std::make_unique<TestWindow>(m_display, *front);
        m_front->map();
    }
    XSync(d, False);
    m_thread = std::thread([this] { serve(); });
}

TestSelectionOwner::~TestSelectionOwner()
{
    // The thread must be gone before the members are destroyed, as the front window and the
    // connection are closed after this body. It sees the flag after a wait of at most about 20 ms.
    m_stop = true;
    m_thread.join();
}

bool TestSelectionOwner::owns() const
{
    // Asks over a separate connection, because the owner's own one is in use by the serving
    // thread.
    TestDisplay other;
    return XGetSelectionOwner(other.get(), m_selection) == m_window;
}

void TestSelectionOwner::never_send(std::string format)
{
    std::lock_guard lock(m_mutex);
    m_unsent.push_back(std::move(format));
}

std::vector<std::string> TestSelectionOwner::requested() const
{
    std::lock_guard lock(m_mutex);
    return m_requested;
}

void TestSelectionOwner::serve()
{
    Display* d = m_display.get();
    while (!m_stop) {
        while (XPending(d) > 0) {
            XEvent event;
            XNextEvent(d, &event);
            // A silent owner still takes requests off the connection but drops them, so they don't
            // appear in requested() either.
            if (event.type == SelectionRequest && m_answers == Answers::Yes)
                answer(event.xselectionrequest);
        }
        wait_readable(d, std::chrono::milliseconds(20));
    }
}

void TestSelectionOwner::answer(XSelectionRequestEvent const& request)
{
    Display* d = m_display.get();
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    // The reply names the requested property unless the target turns out to be unknown, when it
    // becomes None.
    reply.property = request.property;
    reply.time = request.time;

    char* requested = XGetAtomName(d, request.target);
    std::string const target = requested;
    XFree(requested);
    std::vector<std::string> unsent;
    {
        // Copied under the lock, so that the X calls below don't hold up the test's thread. The
        // request is recorded even when it will get no answer.
        std::lock_guard lock(m_mutex);
        m_requested.push_back(target);
        unsent = m_unsent;
    }
    // No notice at all, not even a refusal, so the requestor waits until its own limit.
    if (std::find(unsent.begin(), unsent.end(), target) != unsent.end())
        return;
    if (target == "TARGETS") {
        std::vector<Atom> atoms;
        for (char const* listed :
             {"TARGETS", "TIMESTAMP", "MULTIPLE", "SAVE_TARGETS", "DELETE", "INSERT_SELECTION", "INSERT_PROPERTY"})
            atoms.push_back(m_display.atom(listed));
        for (auto const& [name, data] : m_formats)
            atoms.push_back(m_display.atom(name.c_str()));
        XChangeProperty(d, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char const*>(atoms.data()), static_cast<int>(atoms.size()));
    } else if (target == "TIMESTAMP") {
        long const time = 1;
        XChangeProperty(d, request.requestor, request.property, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<unsigned char const*>(&time), 1);
    } else if (target == "DELETE" || target == "INSERT_SELECTION" || target == "INSERT_PROPERTY"
               || target == "SAVE_TARGETS") {
        // Acting on the selection: answered with an empty NULL property, as owners do.
        XChangeProperty(d, request.requestor, request.property, m_display.atom("NULL"), 8, PropModeReplace,
                        reinterpret_cast<unsigned char const*>(""), 0);
    } else if (auto const format = m_formats.find(target); format != m_formats.end()) {
        SelectionData const& data = format->second;
        // The server wants a count of items, not bytes: 6 bytes in 16-bit items are 3. For format
        // 32 the stored bytes must be C longs, the same layout that take_property returns.
        std::size_t const item_size = data.format == 8 ? 1 : data.format == 16 ? sizeof(short) : sizeof(long);
        XChangeProperty(d, request.requestor, request.property, m_display.atom(data.type.c_str()), data.format,
                        PropModeReplace, reinterpret_cast<unsigned char const*>(data.bytes.data()),
                        static_cast<int>(data.bytes.size() / item_size));
    } else {
        reply.property = None;
    }
    // Sent after the property is written, since the requestor reads it as soon as this notice
    // arrives.
    XSendEvent(d, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(d);
}

}
