#include "platform/linux/x11_global_shortcuts.h"

#include <condition_variable>
#include <mutex>
#include <optional>

#include <X11/XKBlib.h>

#include <fmt/chrono.h>
#include <fmt/format.h>

namespace parlavo::platform::linux {

// The answer of one job to a caller that stops waiting after the reply limit; a job that
// finishes after the caller gave up is told so.
class X11GlobalShortcuts::Reply {
public:
    // False when nobody waits any longer.
    bool deliver(OsResult<void> result)
    {
        std::lock_guard lock(m_mutex);
        if (m_abandoned)
            return false;
        m_result = std::move(result);
        m_delivered.notify_one();
        return true;
    }

    OsResult<void> wait(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(m_mutex);
        if (!m_delivered.wait_for(lock, limit, [&] { return m_result.has_value(); })) {
            m_abandoned = true;
            return os_error(
                fmt::format("the shortcut thread did not answer within {} (the X server or a handler is busy)", limit));
        }
        return std::move(*m_result);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_delivered;
    std::optional<OsResult<void>> m_result;  // guarded by m_mutex
    bool m_abandoned = false;                // guarded by m_mutex
};

OsResult<std::unique_ptr<X11GlobalShortcuts>> X11GlobalShortcuts::start(std::chrono::milliseconds reply_limit)
{
    auto display = X11Display::open();
    if (!display.has_value())
        return os_error(display.error());
    // Without it a held key reaches us as a release and a press every repeat, which would
    // end and start a dictation many times a second.
    Bool supported = False;
    XkbSetDetectableAutoRepeat((*display)->get(), True, &supported);
    if (supported == False)
        return os_error("the X server cannot report held keys without repeated releases (no XKB)");
    std::unique_ptr<X11GlobalShortcuts> shortcuts(new X11GlobalShortcuts(std::move(*display), reply_limit));
    auto const handle = [raw = shortcuts.get()](XEvent const& event) { raw->handle(event); };
    auto thread =
        X11ConnectionThread::start(shortcuts->m_display->get(), "x11-shortcuts", {.event = handle, .idle = {}});
    if (!thread.has_value())
        return os_error(thread.error());
    shortcuts->m_thread = std::move(*thread);
    return shortcuts;
}

X11GlobalShortcuts::X11GlobalShortcuts(std::unique_ptr<X11Display> display, std::chrono::milliseconds reply_limit)
    : m_display(std::move(display))
    , m_reply_limit(reply_limit)
{
}

X11GlobalShortcuts::~X11GlobalShortcuts()
{
    m_thread.reset();
    m_held.clear();
    m_registrations.clear();
    m_display.reset();
}

OsResult<void> X11GlobalShortcuts::register_shortcut(Shortcut const& shortcut, ShortcutHandler handler)
{
    return run_on_thread([this, shortcut, handler = std::move(handler)] { return add(shortcut, handler); });
}

OsResult<void> X11GlobalShortcuts::unregister_all_shortcuts()
{
    return run_on_thread([this] {
        m_held.clear();
        m_registrations.clear();
        return OsResult<void>();
    });
}

OsResult<void> X11GlobalShortcuts::run_on_thread(std::function<OsResult<void>()> job)
{
    if (m_thread->is_current())
        return job();
    auto reply = std::make_shared<Reply>();
    m_thread->post([this, reply, job = std::move(job)] {
        // A caller that gave up was told its registration failed, so it must not stay.
        auto const registrations = m_registrations.size();
        if (!reply->deliver(job()) && m_registrations.size() > registrations)
            m_registrations.pop_back();
    });
    return reply->wait(m_reply_limit);
}

OsResult<void> X11GlobalShortcuts::add(Shortcut const& shortcut, ShortcutHandler handler)
{
    for (auto const& registration : m_registrations) {
        if (registration.shortcut == shortcut)
            return os_error(fmt::format("{} is registered already", shortcut.text()));
    }
    auto grab = X11KeyGrab::grab(m_display->get(), shortcut);
    if (!grab.has_value())
        return os_error(grab.error());
    m_registrations.push_back({shortcut, std::move(*grab), std::move(handler)});
    return {};
}

void X11GlobalShortcuts::handle(XEvent const& event)
{
    if (event.type == MappingNotify) {
        XMappingEvent mapping = event.xmapping;
        XRefreshKeyboardMapping(&mapping);
        return;
    }
    if (event.type != KeyPress && event.type != KeyRelease)
        return;
    auto const code = static_cast<KeyCode>(event.xkey.keycode);
    if (event.type == KeyRelease) {
        auto const held = m_held.find(code);
        if (held == m_held.end())
            return;
        std::size_t const registration = held->second;
        m_held.erase(held);
        notify(registration, ShortcutState::Released);
        return;
    }
    // While our key is down the keyboard stays grabbed for us, so the repeats of the held
    // key and every other key the user presses meanwhile arrive here too.
    if (m_held.contains(code))
        return;
    for (std::size_t i = 0; i < m_registrations.size(); ++i) {
        if (m_registrations[i].grab.matches(event.xkey)) {
            m_held.emplace(code, i);
            notify(i, ShortcutState::Pressed);
            return;
        }
    }
}

// The handler may unregister every shortcut, its own included, so it runs on copies.
void X11GlobalShortcuts::notify(std::size_t registration, ShortcutState state)
{
    ShortcutEvent const event{.shortcut = m_registrations[registration].shortcut, .state = state};
    ShortcutHandler const handler = m_registrations[registration].handler;
    if (handler)
        handler(event);
}

}
