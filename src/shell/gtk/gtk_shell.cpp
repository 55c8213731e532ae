#include "shell/gtk/gtk_shell.h"

#include <utility>

#include <gtk/gtk.h>

#include <fmt/format.h>

#include "devlog/log.h"
#include "shell/gtk/asset_scheme.h"
#include "shell/gtk/bridge_message.h"
#include "shell/gtk/builtin_facilities.h"
#include "shell/gtk/webkit_command_reply.h"

namespace parlavo::shell::gtk {

namespace {

constexpr std::string_view gtk_shell_log_target = "parlavo_lib::shell";

core::ShellError no_window(std::string_view label)
{
    return core::ShellError{fmt::format("window not found: {}", label)};
}

// The context's default icon as GTK takes it, or null when there is none or it is malformed.
GdkPixbuf* icon_pixbuf(WindowIcon const& icon)
{
    auto const expected = static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4;
    if (icon.width <= 0 || icon.height <= 0 || icon.rgba.size() != expected)
        return nullptr;
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4);
    g_bytes_unref(bytes);
    return pixbuf;
}

// Left to their defaults, the web processes measure memory pressure against the machine's
// whole memory and so never drop what a long day of dictations leaves behind (the history
// list makes and drops elements with every dictation). Past 40 % of this limit they collect
// and drop their caches at each check; the main window with a full history sits about there.
constexpr unsigned web_memory_limit_mib = 1024;
constexpr double web_strict_threshold = 0.4;

// Loading a software GL driver takes the helper a few hundred milliseconds on a busy machine;
// one that has not answered long after that is stuck, and the waiting pages load drawn with GL.
constexpr std::chrono::milliseconds gl_probe_limit{10000};

WebKitWebContext* new_web_context()
{
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(pressure, web_memory_limit_mib);
    webkit_memory_pressure_settings_set_strict_threshold(pressure, web_strict_threshold);
    auto* context =
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
    return context;
}

}

Result<std::unique_ptr<GtkShell>> GtkShell::create(ApplicationContext context,
                                                   std::shared_ptr<platform::SystemHandler> system_handler)
{
    if (!gtk_init_check(nullptr, nullptr))
        return make_error(core::OtherError{"cannot open the display for the desktop shell", {}});
    auto windows = context.config.windows;
    std::unique_ptr<GtkShell> shell(new GtkShell(std::move(context), std::move(system_handler)));
    for (auto const& spec : windows) {
        auto created = shell->create_window(spec);
        if (!created.has_value())
            return make_error(
                core::OtherError{fmt::format("cannot create the window {}", spec.label), {created.error().message}});
    }
    return shell;
}

GtkShell::GtkShell(ApplicationContext context, std::shared_ptr<platform::SystemHandler> system_handler)
    : m_context(std::move(context))
    , m_system_handler(std::move(system_handler))
    , m_queue(std::make_shared<UiQueue>())
    , m_web_context(adopt_ref(new_web_context()))
    , m_loop(g_main_loop_new(nullptr, FALSE))
    , m_router(m_context.capabilities)
    , m_gl_probe_limit(gl_probe_limit)
{
    std::optional<std::string> policy;
    if (!m_context.config.content_security_policy.empty())
        policy = m_context.config.content_security_policy;
    register_asset_scheme(m_web_context.get(), m_context.assets, std::move(policy));

    if (GdkPixbuf* icon = icon_pixbuf(m_context.default_icon)) {
        gtk_window_set_default_icon(icon);
        g_object_unref(icon);
    }

    add_builtin_facilities(
        m_router,
        FacilityServices{
            .page_emits = [this](std::string const& event, std::optional<std::string> const& target,
                                 nlohmann::json const& payload) { send_event(event, target, payload); },
            .page_listens = [this](std::string const& label, std::string const& event,
                                   nlohmann::json const& handler) { page_listens(label, event, handler); },
            .page_unlistens = [this](std::string const& label, std::string const& event,
                                     nlohmann::json const& handler) { page_unlistens(label, event, handler); },
            .shell = *this,
            .package = m_context.package,
            .identifier = m_context.config.identifier,
        });
}

GtkShell::~GtkShell()
{
    // Queued work refers to this shell: none of it may run from here on.
    m_queue->close();
    m_windows.clear();
    m_web_context.reset();
    g_main_loop_unref(m_loop);
}

core::ShellResult GtkShell::emit_event(std::string_view event, nlohmann::json const& payload)
{
    send_event(std::string(event), std::nullopt, payload);
    return {};
}

core::ShellResult GtkShell::emit_event_to(std::string_view window, std::string_view event,
                                          nlohmann::json const& payload)
{
    send_event(std::string(event), std::string(window), payload);
    return {};
}

void GtkShell::send_event(std::string const& event, std::optional<std::string> const& target,
                          nlohmann::json const& payload)
{
    auto const payload_text = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::vector<EventListener> listeners;
    {
        std::lock_guard lock(m_listeners_mutex);
        auto [first, last] = m_listeners.equal_range(event);
        for (auto it = first; it != last; ++it)
            listeners.push_back(it->second);
    }
    for (auto const& listener : listeners)
        listener(payload_text);

    nlohmann::json message = {{"event", event}, {"target", nullptr}, {"payload", payload}};
    if (target)
        message["target"] = *target;
    m_queue->post([this, event, text = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)] {
        deliver_to_pages(event, text);
    });
}

void GtkShell::deliver_to_pages(std::string const& event, std::string const& message)
{
    PARLAVO_ASSERT_ON_UI_THREAD(*m_queue);
    // Decoding an event costs a page as much as a listener's work: a page that does not
    // listen to it (the main window and the overlay's level events) never gets it.
    for (auto const& [label, window] : m_windows) {
        if (window->listeners().listens_to(event))
            window->deliver_event(message);
    }
}

void GtkShell::page_listens(std::string const& label, std::string const& event, nlohmann::json const& handler)
{
    PARLAVO_ASSERT_ON_UI_THREAD(*m_queue);
    if (auto found = m_windows.find(label); found != m_windows.end())
        found->second->listeners().add(event, handler);
}

void GtkShell::page_unlistens(std::string const& label, std::string const& event, nlohmann::json const& handler)
{
    PARLAVO_ASSERT_ON_UI_THREAD(*m_queue);
    if (auto found = m_windows.find(label); found != m_windows.end())
        found->second->listeners().remove(event, handler);
}

bool GtkShell::has_window(std::string_view label) const
{
    std::lock_guard lock(m_state_mutex);
    return m_visible.contains(label);
}

core::ShellResult GtkShell::show_window(std::string_view label)
{
    set_visible_state(label, true);
    return with_window(label, [](ShellWindow& window) { window.show(); });
}

core::ShellResult GtkShell::window_hide(std::string_view label)
{
    set_visible_state(label, false);
    return with_window(label, [](ShellWindow& window) { window.hide(); });
}

core::ShellResult GtkShell::focus_window(std::string_view label)
{
    return with_window(label, [](ShellWindow& window) { window.focus(); });
}

core::ShellResult GtkShell::window_unminimize(std::string_view label)
{
    return with_window(label, [](ShellWindow& window) { window.unminimize(); });
}

core::ShellResult GtkShell::window_set_position(std::string_view label, core::LogicalPosition position)
{
    return with_window(label, [position](ShellWindow& window) { window.move_to(position); });
}

core::ShellValue<bool> GtkShell::window_is_visible(std::string_view label)
{
    std::lock_guard lock(m_state_mutex);
    auto found = m_visible.find(label);
    if (found == m_visible.end())
        return tl::unexpected(no_window(label));
    return found->second;
}

void GtkShell::set_visible_state(std::string_view label, bool visible)
{
    std::lock_guard lock(m_state_mutex);
    if (auto found = m_visible.find(label); found != m_visible.end())
        found->second = visible;
}

core::ShellResult GtkShell::with_window(std::string_view label, std::function<void(ShellWindow&)> fn)
{
    if (!has_window(label))
        return tl::unexpected(no_window(label));
    auto run = [this, label = std::string(label), fn = std::move(fn)] {
        if (auto found = m_windows.find(label); found != m_windows.end() && found->second->gtk_window())
            fn(*found->second);
    };
    m_queue->run_or_post(std::move(run));
    return {};
}

void GtkShell::set_invoke_handler(InvokeHandler handler) { m_router.set_invoke_handler(std::move(handler)); }

void GtkShell::add_facility_command(std::string facility, std::string command, FacilityHandler handler)
{
    m_router.add_facility_command(facility, command, std::move(handler));
}

void GtkShell::listen_event(std::string event, EventListener listener)
{
    std::lock_guard lock(m_listeners_mutex);
    m_listeners.emplace(std::move(event), std::move(listener));
}

core::ShellResult GtkShell::create_window(WindowSpec const& spec)
{
    if (m_windows.contains(spec.label))
        return tl::unexpected(core::ShellError{fmt::format("a window labelled {} already exists", spec.label)});
    auto window = std::make_unique<ShellWindow>(spec, m_web_context.get(), static_cast<WindowHost&>(*this));
    ShellWindow& created = *window;
    m_windows.emplace(spec.label, std::move(window));
    {
        std::lock_guard lock(m_state_mutex);
        m_visible.insert_or_assign(spec.label, spec.visible);
    }
    load_page(created);
    return {};
}

void GtkShell::load_page(ShellWindow& window)
{
    if (!window.spec().avoid_software_gl) {
        window.load_page(Drawing::Gl);
        return;
    }
    if (m_software_gl) {
        window.load_page(*m_software_gl ? Drawing::WithoutGl : Drawing::Gl);
        return;
    }
    m_awaiting_renderer.push_back(window.label());
    if (m_gl_probe || m_awaiting_renderer.size() > 1)
        return;
    // On the loop's next turn: the configured windows are made with the shell, and a helper
    // set right after it was made is the one asked.
    m_queue->post([this] {
        if (m_gl_renderer_helper.empty())
            m_gl_renderer_helper = gl_renderer_helper_beside_executable();
        m_gl_probe = std::make_unique<GlRendererProbe>(
            m_gl_renderer_helper, m_gl_probe_limit,
            [this](std::optional<std::string> renderer) { gl_renderer_known(renderer); });
    });
}

void GtkShell::gl_renderer_known(std::optional<std::string> const& renderer)
{
    m_software_gl = renderer && is_software_renderer(*renderer);
    PLOG_INFO(gtk_shell_log_target, "GL renderer: {}{}", renderer.value_or("none"),
              *m_software_gl ? " (software: the windows that avoid it draw without GL)" : "");
    // A window closed meanwhile has nothing left to load.
    for (auto const& label : std::exchange(m_awaiting_renderer, {})) {
        if (auto const found = m_windows.find(label); found != m_windows.end())
            found->second->load_page(*m_software_gl ? Drawing::WithoutGl : Drawing::Gl);
    }
}

void GtkShell::on_close_requested(std::string label, std::function<CloseRequest()> handler)
{
    m_close_handlers[std::move(label)].push_back(std::move(handler));
}

void GtkShell::post_to_ui_thread(std::function<void()> fn) { m_queue->post(std::move(fn)); }

void GtkShell::exit_app(int code)
{
    m_exit_code = code;
    m_quit = true;
    // Through the queue rather than quitting the loop here: a loop that has not started yet
    // would forget the request, while the flag and the queued quit cover both orders. A quit
    // whose request run() has already taken must not end the next run.
    m_queue->post([this] {
        if (m_quit)
            g_main_loop_quit(m_loop);
    });
}

void GtkShell::restart_process()
{
    m_restart = true;
    exit_app(0);
}

int GtkShell::run()
{
    if (!m_quit.exchange(false))
        g_main_loop_run(m_loop);
    m_quit = false;
    return m_exit_code.load();
}

GtkWindow* GtkShell::gtk_window_for_testing(std::string_view label) const
{
    PARLAVO_ASSERT_ON_UI_THREAD(*m_queue);
    auto found = m_windows.find(label);
    return found == m_windows.end() ? nullptr : found->second->gtk_window();
}

std::size_t GtkShell::events_delivered_for_testing(std::string_view label) const
{
    PARLAVO_ASSERT_ON_UI_THREAD(*m_queue);
    auto found = m_windows.find(label);
    return found == m_windows.end() ? 0 : found->second->events_delivered_for_testing();
}

void GtkShell::bridge_message(ShellWindow& window, JSCValue* message, WebKitScriptMessageReply* reply)
{
    PARLAVO_ASSERT_ON_UI_THREAD(*m_queue);
    // The handler is reachable from any page the view shows and from every frame in it, so the
    // page is checked on every message rather than trusted from when the bridge script was
    // injected, and the key shows the message came from the script in our page's top frame.
    if (!window.shows_own_page() || !carries_bridge_key(message, window.bridge_key())) {
        PARLAVO_LOG(devlog::Level::Warn, gtk_shell_log_target,
                    "Bridge message from a page or frame outside the application "
                    "refused in window {}",
                    window.label());
        webkit_script_message_reply_return_error_message(reply, "the page may not call the application");
        return;
    }
    auto decoded = decode_bridge_message(message);
    if (!decoded.has_value()) {
        webkit_script_message_reply_return_error_message(reply, decoded.error().c_str());
        return;
    }
    CommandCall call{
        .command = std::move(decoded->command),
        .payload = std::move(decoded->payload),
        .window_label = window.label(),
        .reply = std::make_shared<WebKitCommandReply>(m_queue, jsc_value_get_context(message), reply),
    };
    m_router.dispatch(call);
}

bool GtkShell::close_allowed(ShellWindow& window)
{
    auto found = m_close_handlers.find(window.label());
    if (found == m_close_handlers.end())
        return true;
    bool allowed = true;
    for (auto const& handler : found->second) {
        if (handler() == CloseRequest::Prevent)
            allowed = false;
    }
    return allowed;
}

void GtkShell::open_outside(std::string const& uri)
{
    auto opened = m_system_handler->open_with_system_handler(uri);
    if (!opened.has_value())
        PARLAVO_LOG(devlog::Level::Warn, gtk_shell_log_target, "A link could not be opened: {}", opened.error());
}

void GtkShell::window_destroyed(ShellWindow& window)
{
    PARLAVO_ASSERT_ON_UI_THREAD(*m_queue);
    std::string const label = window.label();
    {
        std::lock_guard lock(m_state_mutex);
        m_visible.erase(label);
    }
    m_close_handlers.erase(label);
    // Out of the map now, so that the label is free again, but destroyed a moment later: not
    // inside GTK's destroy signal of that very window.
    auto node = m_windows.extract(label);
    if (!node.empty())
        m_queue->post([window = std::shared_ptr<ShellWindow>(std::move(node.mapped()))] {});
}

}
