/*
 * Answers questions about the desktop's active window and the program behind a window, and asks
 * the window manager to bring a window to the front. Public calls that need the X server take the
 * lock, get the lazily opened connection from display(), and hand it to private readers that
 * expect the lock to be held already. A missing connection, property or process comes back as an
 * empty result or false. Executable paths come from /proc, outside the lock.
 */
#include "platform/linux/x11_foreground_windows.h"

#include <array>
#include <thread>

#include <limits.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include "platform/linux/x11_display.h"

namespace parlavo::platform::linux {

namespace {

// EWMH source indication of a pager: the request stands for the user's own choice of
// window, which window managers honour without their focus-stealing checks.
constexpr long source_pager = 2;
constexpr auto activation_poll = std::chrono::milliseconds(10);

std::optional<std::string> link_target(std::string const& path)
{
    std::array<char, PATH_MAX> buffer{};
    ssize_t const length = ::readlink(path.c_str(), buffer.data(), buffer.size());
    // readlink neither ends the text with a zero nor reports a cut, so a result that fills the
    // whole buffer may be incomplete and is refused.
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size())
        return std::nullopt;
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

std::optional<std::string> host_name()
{
    std::array<char, HOST_NAME_MAX + 1> buffer{};
    // The last byte stays out of reach and zero, so the string ends even if a long name was cut.
    if (::gethostname(buffer.data(), buffer.size() - 1) != 0)
        return std::nullopt;
    return std::string(buffer.data());
}

// Zero counts as no value, as does a property of another type.
std::optional<unsigned long> first_long(std::optional<X11Property> const& property, Atom type)
{
    if (!property || property->type != type)
        return std::nullopt;
    auto const values = long_items(*property);
    if (values.empty() || values.front() == 0)
        return std::nullopt;
    return values.front();
}

}

X11ForegroundWindows::X11ForegroundWindows(std::chrono::milliseconds activation_limit)
    : m_activation_limit(activation_limit)
{
}

// Defined here because the unique_ptr needs the complete X11Display, which the header only
// declares.
X11ForegroundWindows::~X11ForegroundWindows() = default;

X11Display* X11ForegroundWindows::display()
{
    // A failed open leaves m_display empty, so the next call tries again. The caller must hold
    // m_mutex.
    if (!m_display) {
        auto opened = X11Display::open();
        if (!opened.has_value())
            return nullptr;
        m_display = std::move(*opened);
    }
    return m_display.get();
}

std::optional<WindowId> X11ForegroundWindows::active_window()
{
    std::lock_guard lock(m_mutex);
    X11Display* x = display();
    return x != nullptr ? read_active_window(*x) : std::nullopt;
}

std::optional<WindowId> X11ForegroundWindows::read_active_window(X11Display& x)
{
    // Without the qualifier the name would find the member function, which takes no argument and
    // locks m_mutex.
    auto const window = linux::active_window(x);
    if (!window)
        return std::nullopt;
    return WindowId{*window};
}

std::optional<std::int64_t> X11ForegroundWindows::process_id(WindowId window)
{
    std::lock_guard lock(m_mutex);
    X11Display* x = display();
    return x != nullptr ? read_process_id(*x, window) : std::nullopt;
}

std::optional<std::int64_t> X11ForegroundWindows::read_process_id(X11Display& x, WindowId window)
{
    auto const pid =
        first_long(read_property(x.get(), window.value, x.atom("_NET_WM_PID"), PropertyRead::Keep), XA_CARDINAL);
    if (!pid)
        return std::nullopt;
    // The id is one of the client's machine: a window shown here from another host names a
    // process that /proc knows nothing of, or worse, an unrelated one of ours.
    auto const machine = read_property(x.get(), window.value, XA_WM_CLIENT_MACHINE, PropertyRead::Keep);
    // A window that names no machine is taken as local. If our own host name cannot be read, the
    // comparison is unequal and a window that names one gets no id.
    if (machine && machine->format == 8 && machine->bytes != host_name())
        return std::nullopt;
    return static_cast<std::int64_t>(*pid);
}

std::optional<std::string> X11ForegroundWindows::executable_path(WindowId window)
{
    std::optional<std::int64_t> pid;
    {
        std::lock_guard lock(m_mutex);
        X11Display* x = display();
        if (x == nullptr)
            return std::nullopt;
        pid = read_process_id(*x, window);
    }
    if (!pid)
        return std::nullopt;
    return link_target("/proc/" + std::to_string(*pid) + "/exe");
}

std::optional<std::string> X11ForegroundWindows::window_class(WindowId window)
{
    std::lock_guard lock(m_mutex);
    X11Display* x = display();
    if (x == nullptr)
        return std::nullopt;
    X11ErrorTrap trap(x->get());
    XClassHint hint{};
    if (XGetClassHint(x->get(), window.value, &hint) == 0)
        return std::nullopt;
    std::optional<std::string> result;
    if (hint.res_class != nullptr)
        result = hint.res_class;
    // The result already holds its own copy of the class.
    XFree(hint.res_name);
    XFree(hint.res_class);
    return result;
}

bool X11ForegroundWindows::activate(WindowId window)
{
    std::lock_guard lock(m_mutex);
    X11Display* x = display();
    if (x == nullptr)
        return false;
    {
        // A window that is gone cannot come to the front; asking would only cost the wait.
        X11ErrorTrap trap(x->get());
        XWindowAttributes attributes;
        if (XGetWindowAttributes(x->get(), window.value, &attributes) == 0)
            return false;
    }
    // One deadline covers both waits: if the server time takes 50 ms of a 200 ms limit, 150 ms
    // remain for the polling.
    auto const deadline = std::chrono::steady_clock::now() + m_activation_limit;
    auto const time = x->server_time(time_window(*x), deadline);
    auto const current = read_active_window(*x);

    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = window.value;
    request.xclient.message_type = x->atom("_NET_ACTIVE_WINDOW");
    request.xclient.format = 32;
    request.xclient.data.l[0] = source_pager;
    request.xclient.data.l[1] = static_cast<long>(time.value_or(CurrentTime));
    request.xclient.data.l[2] = static_cast<long>(current ? current->value : 0);
    // Sent to the root window with these masks, the message reaches the window manager, which is
    // the client that selects substructure redirection there.
    XSendEvent(x->get(), x->root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
    XFlush(x->get());

    // The check comes before the deadline test, so the window is looked at once even if no time is
    // left. The lock is held throughout, so other calls wait meanwhile.
    for (;;) {
        if (read_active_window(*x) == window)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(activation_poll);
    }
}

std::optional<std::string> X11ForegroundWindows::own_executable_path() { return link_target("/proc/self/exe"); }

unsigned long X11ForegroundWindows::time_window(X11Display& x)
{
    // Created once, never mapped, and kept for later calls; it selects PropertyChangeMask because
    // server_time() waits for that notification.
    if (m_time_window == 0) {
        m_time_window = XCreateSimpleWindow(x.get(), x.root(), -1, -1, 1, 1, 0, 0, 0);
        XSelectInput(x.get(), m_time_window, PropertyChangeMask);
    }
    return m_time_window;
}

}
