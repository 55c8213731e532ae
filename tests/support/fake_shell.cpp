/*
 * Plays the desktop shell and its tray in memory, so that a test can act as page, window manager
 * and user. Registered handlers, listeners and posted functions are stored under a mutex; the
 * driving methods copy or move them out, release the lock and then run them on the caller's
 * thread. That order matters, because a handler may well call back into the same object and the
 * mutex is not recursive. Window state and events go on to the recorder, while failure texts set
 * by the test make single operations fail until cleared.
 */
#include "support/fake_shell.h"

#include <algorithm>

#include <fmt/format.h>

namespace parlavo::testing {

std::optional<RecordedReply::Answer> RecordedReply::answer() const
{
    std::lock_guard lock(m_mutex);
    return m_answer;
}

std::optional<RecordedReply::Answer> RecordedReply::wait(std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_mutex);
    // The result of the wait is not needed: after a timeout m_answer is still empty, and returning
    // it gives nullopt.
    m_answered.wait_for(lock, limit, [&] { return m_answer.has_value(); });
    return m_answer;
}

void RecordedReply::deliver(bool resolved, nlohmann::json value)
{
    {
        std::lock_guard lock(m_mutex);
        m_answer = Answer{resolved, std::move(value)};
    }
    // The answer is stored before the wake-up, and notifying after the unlock lets the waiter take
    // the mutex at once.
    m_answered.notify_all();
}

// The recorder copies the set before m_windows takes it over; members are initialised in
// declaration order, so m_recorder has to stay declared ahead of m_windows.
FakeShell::FakeShell(std::set<std::string, std::less<>> windows)
    : m_recorder(windows)
    , m_windows(std::move(windows))
{
}

core::ShellResult FakeShell::emit_event(std::string_view event, nlohmann::json const& payload)
{
    auto result = m_recorder.emit_event(event, payload);
    // Listeners are told whatever the recorder answered, so a recorded failure does not keep the
    // event from them.
    notify_listeners(std::string(event), payload);
    return result;
}

core::ShellResult FakeShell::emit_event_to(std::string_view window, std::string_view event,
                                           nlohmann::json const& payload)
{
    auto result = m_recorder.emit_event_to(window, event, payload);
    // In-process listeners are chosen by event name alone; the target window plays no part for
    // them.
    notify_listeners(std::string(event), payload);
    return result;
}

void FakeShell::set_invoke_handler(shell::InvokeHandler handler)
{
    std::lock_guard lock(m_mutex);
    m_invoke = std::move(handler);
}

void FakeShell::add_facility_command(std::string facility, std::string command, shell::FacilityHandler handler)
{
    std::lock_guard lock(m_mutex);
    // The key has the form in which a page names the command: facility "tray" and command "show"
    // give "plugin:tray|show". Adding the same pair again replaces the handler.
    m_facility_commands[fmt::format("plugin:{}|{}", facility, command)] = std::move(handler);
}

void FakeShell::listen_event(std::string event, shell::EventListener listener)
{
    std::lock_guard lock(m_mutex);
    m_listeners.emplace(std::move(event), std::move(listener));
}

core::ShellResult FakeShell::create_window(shell::WindowSpec const& spec)
{
    std::lock_guard lock(m_mutex);
    // A failing call returns before anything is recorded, so created_windows() lists only windows
    // that were made.
    if (m_create_failure)
        return tl::unexpected(core::ShellError{*m_create_failure});
    m_created.push_back(spec);
    m_windows.insert(spec.label);
    m_recorder.set_windows(m_windows);
    if (spec.visible)
        m_recorder.set_visible(spec.label, true);
    return {};
}

void FakeShell::on_close_requested(std::string label, std::function<shell::CloseRequest()> handler)
{
    std::lock_guard lock(m_mutex);
    m_close_handlers[std::move(label)].push_back(std::move(handler));
}

core::ShellResult FakeShell::window_unminimize(std::string_view label)
{
    std::lock_guard lock(m_mutex);
    m_unminimized.emplace_back(label);
    return {};
}

void FakeShell::post_to_ui_thread(std::function<void()> fn)
{
    std::lock_guard lock(m_mutex);
    m_posted.push_back(std::move(fn));
}

void FakeShell::exit_app(int code)
{
    std::lock_guard lock(m_mutex);
    m_exit_code = code;
}

void FakeShell::restart_process()
{
    std::lock_guard lock(m_mutex);
    m_restart = true;
    m_exit_code = 0;
}

int FakeShell::run()
{
    // Does not block as an event loop would: it drains the posted functions and returns the exit
    // code, which is 0 if none was set. A posted function may itself call exit_app(), so the code
    // is read afterwards.
    run_posted();
    std::lock_guard lock(m_mutex);
    return m_exit_code.value_or(0);
}

bool FakeShell::restart_requested() const
{
    std::lock_guard lock(m_mutex);
    return m_restart;
}

std::shared_ptr<RecordedReply> FakeShell::invoke(std::string command, nlohmann::json args, std::string window)
{
    auto reply = std::make_shared<RecordedReply>();
    // The command is copied rather than moved, since the lookup and the error texts below still
    // need it. The call shares the reply, so a handler may keep it and answer after invoke() has
    // returned.
    shell::CommandCall call{command, std::move(args), std::move(window), reply};
    shell::InvokeHandler handler;
    shell::FacilityHandler facility;
    {
        std::lock_guard lock(m_mutex);
        handler = m_invoke;
        if (auto found = m_facility_commands.find(command); found != m_facility_commands.end())
            facility = found->second;
    }
    // A command with this prefix goes to its facility or is rejected; the general invoke handler
    // is never asked about it.
    if (command.starts_with("plugin:")) {
        if (facility)
            facility(call);
        else
            reply->reject(fmt::format("Command {} not found", command));
        return reply;
    }
    // A handler returning false has declined the call, so the rejection here is what gives the
    // page an answer.
    if (!handler || !handler(call))
        reply->reject(fmt::format("Command {} not found", command));
    return reply;
}

void FakeShell::page_emits(std::string const& event, nlohmann::json const& payload)
{
    notify_listeners(event, payload);
}

shell::CloseRequest FakeShell::request_close(std::string const& label)
{
    std::vector<std::function<shell::CloseRequest()>> handlers;
    {
        std::lock_guard lock(m_mutex);
        if (auto found = m_close_handlers.find(label); found != m_close_handlers.end())
            handlers = found->second;
    }
    auto decision = shell::CloseRequest::Allow;
    // Every handler is asked, even after one has said Prevent, and a single Prevent decides. With
    // no handler for the label the close is allowed.
    for (auto const& handler : handlers) {
        if (handler() == shell::CloseRequest::Prevent)
            decision = shell::CloseRequest::Prevent;
    }
    // An allowed close only hides the window in the recorder; its label stays among the known
    // windows.
    if (decision == shell::CloseRequest::Allow)
        m_recorder.set_visible(label, false);
    return decision;
}

std::size_t FakeShell::run_posted()
{
    std::size_t ran = 0;
    for (;;) {
        std::function<void()> next;
        {
            std::lock_guard lock(m_mutex);
            if (m_posted.empty())
                return ran;
            // One function is taken per round, and the lock is dropped before it runs, so it can
            // post more. If A is queued and posts B, both run and the result is 2.
            next = std::move(m_posted.front());
            m_posted.pop_front();
        }
        next();
        ++ran;
    }
}

std::vector<shell::WindowSpec> FakeShell::created_windows() const
{
    std::lock_guard lock(m_mutex);
    return m_created;
}

std::vector<std::string> FakeShell::unminimized() const
{
    std::lock_guard lock(m_mutex);
    return m_unminimized;
}

std::optional<int> FakeShell::exit_code() const
{
    std::lock_guard lock(m_mutex);
    return m_exit_code;
}

void FakeShell::fail_create_window_with(std::optional<std::string> message)
{
    std::lock_guard lock(m_mutex);
    m_create_failure = std::move(message);
}

void FakeShell::notify_listeners(std::string const& event, nlohmann::json const& payload)
{
    // Copying the listeners first lets one of them register another during delivery; the newcomer
    // hears only later events.
    std::vector<shell::EventListener> listeners;
    {
        std::lock_guard lock(m_mutex);
        auto [first, last] = m_listeners.equal_range(event);
        for (auto it = first; it != last; ++it)
            listeners.push_back(it->second);
    }
    // Compact JSON, built once for all listeners. The replace handler turns invalid UTF-8 into
    // U+FFFD, where the default would throw.
    auto const text = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    for (auto const& listener : listeners)
        listener(text);
}

core::ShellResult FakeTray::decode_png_image(std::vector<std::uint8_t> const& png)
{
    static constexpr std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // Only the eight signature bytes are compared, so the image data behind them can be anything.
    // The size test comes first because std::equal would otherwise read past a short buffer.
    if (png.size() < sizeof signature || !std::equal(std::begin(signature), std::end(signature), png.begin()))
        return tl::unexpected(core::ShellError{"not a PNG image"});
    return {};
}

core::ShellResult FakeTray::create_tray_icon(shell::TrayIconSpec spec)
{
    std::lock_guard lock(m_mutex);
    if (m_create_failure)
        return tl::unexpected(core::ShellError{*m_create_failure});
    // An existing icon is never overwritten; a second creation with its id is an error and leaves
    // the first as it was.
    if (m_icons.contains(spec.id))
        return tl::unexpected(core::ShellError{fmt::format("tray icon {} exists", spec.id)});
    m_icons[spec.id] = Icon{std::move(spec.tooltip), std::move(spec.menu), true, std::move(spec.on_menu)};
    return {};
}

bool FakeTray::has_tray(std::string_view id) const
{
    std::lock_guard lock(m_mutex);
    return m_icons.contains(id);
}

core::ShellResult FakeTray::set_tray_menu(std::string_view id, std::vector<shell::MenuItem> menu)
{
    std::lock_guard lock(m_mutex);
    if (m_set_menu_failure)
        return tl::unexpected(core::ShellError{*m_set_menu_failure});
    auto found = m_icons.find(id);
    if (found == m_icons.end())
        return tl::unexpected(core::ShellError{fmt::format("no tray icon {}", id)});
    // Replaces the item list only; the handler given at creation goes on serving the new menu.
    found->second.menu = std::move(menu);
    return {};
}

core::ShellResult FakeTray::set_tray_visible(std::string_view id, bool visible)
{
    std::lock_guard lock(m_mutex);
    if (m_set_visible_failure)
        return tl::unexpected(core::ShellError{*m_set_visible_failure});
    auto found = m_icons.find(id);
    if (found == m_icons.end())
        return tl::unexpected(core::ShellError{fmt::format("no tray icon {}", id)});
    found->second.visible = visible;
    return {};
}

std::optional<FakeTray::Icon> FakeTray::icon(std::string_view id) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_icons.find(id);
    if (found == m_icons.end())
        return std::nullopt;
    return found->second;
}

void FakeTray::click(std::string_view id, std::string const& item_id)
{
    // The item id is passed on without a look at the menu or the icon's visibility. An unknown
    // icon, or one without a handler, makes the click do nothing.
    shell::MenuHandler handler;
    {
        std::lock_guard lock(m_mutex);
        if (auto found = m_icons.find(id); found != m_icons.end())
            handler = found->second.on_menu;
    }
    if (handler)
        handler(item_id);
}

void FakeTray::fail_create_with(std::optional<std::string> message)
{
    std::lock_guard lock(m_mutex);
    m_create_failure = std::move(message);
}

void FakeTray::fail_set_menu_with(std::optional<std::string> message)
{
    std::lock_guard lock(m_mutex);
    m_set_menu_failure = std::move(message);
}

void FakeTray::fail_set_visible_with(std::optional<std::string> message)
{
    std::lock_guard lock(m_mutex);
    m_set_visible_failure = std::move(message);
}

}
