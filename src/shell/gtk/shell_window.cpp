#include "shell/gtk/shell_window.h"

#include <array>
#include <string_view>

#include "devlog/log.h"
#include "shell/gtk/asset_scheme.h"
#include "shell/gtk/bridge_script.h"

namespace parlavo::shell::gtk {

namespace {

constexpr std::string_view shell_window_log_target = "parlavo_lib::shell::window";

// The schemes of links that the desktop's own handler opens instead of a web view.
bool opens_outside(std::string_view uri)
{
    for (std::string_view scheme : {"http:", "https:", "mailto:"}) {
        if (uri.size() >= scheme.size() && g_ascii_strncasecmp(uri.data(), scheme.data(), scheme.size()) == 0)
            return true;
    }
    return false;
}

constexpr double zoom_step = 1.1;

}

ShellWindow::ShellWindow(WindowSpec spec, WebKitWebContext* context, WindowHost& host)
    : m_spec(std::move(spec))
    , m_host(host)
    , m_bridge_key(new_bridge_key())
{
    build_window();
    build_web_view(context);
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
    gtk_widget_show(GTK_WIDGET(m_view));
    if (m_spec.visible)
        gtk_widget_show(GTK_WIDGET(m_window));
}

ShellWindow::~ShellWindow()
{
    if (m_window) {
        g_signal_handlers_disconnect_by_data(m_window, this);
        g_signal_handlers_disconnect_by_data(m_view, this);
        // The web view's page goes with it now rather than when WebKit next tidies up.
        webkit_web_view_terminate_web_process(m_view);
        gtk_widget_destroy(GTK_WIDGET(m_window));
    }
    g_signal_handlers_disconnect_by_data(m_content, this);
    g_object_unref(m_content);
}

void ShellWindow::build_window()
{
    m_window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    GtkWidget* widget = GTK_WIDGET(m_window);
    gtk_window_set_title(m_window, m_spec.title.c_str());
    gtk_window_set_default_size(m_window, static_cast<int>(m_spec.width), static_cast<int>(m_spec.height));
    if (m_spec.min_width || m_spec.min_height) {
        GdkGeometry geometry{};
        geometry.min_width = static_cast<int>(m_spec.min_width.value_or(0));
        geometry.min_height = static_cast<int>(m_spec.min_height.value_or(0));
        gtk_window_set_geometry_hints(m_window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_resizable(m_window, m_spec.resizable);
    gtk_window_set_deletable(m_window, m_spec.closable);
    gtk_window_set_decorated(m_window, m_spec.decorations);
    if (m_spec.center)
        gtk_window_set_position(m_window, GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(m_window, m_spec.always_on_top);
    if (m_spec.visible_on_all_workspaces)
        gtk_window_stick(m_window);
    gtk_window_set_skip_taskbar_hint(m_window, m_spec.skip_taskbar);
    gtk_window_set_skip_pager_hint(m_window, m_spec.skip_taskbar);
    gtk_window_set_accept_focus(m_window, m_spec.focusable);
    gtk_window_set_focus_on_map(m_window, m_spec.focusable);
    if (m_spec.transparent) {
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget)))
            gtk_widget_set_visual(widget, visual);
        // Nothing of GTK's own paints under the page, so what the page leaves clear stays clear.
        gtk_widget_set_app_paintable(widget, TRUE);
    }
    // On X11 the frame and its shadow are the window manager's; without decorations there is
    // neither, and GTK draws no client-side shadow for a window it does not decorate itself.

    g_signal_connect(m_window, "delete-event", G_CALLBACK(&ShellWindow::on_delete), this);
    g_signal_connect(m_window, "destroy", G_CALLBACK(&ShellWindow::on_destroy), this);
    g_signal_connect(m_window, "realize", G_CALLBACK(&ShellWindow::on_realize), this);
    if (m_spec.zoom_hotkeys_enabled)
        g_signal_connect(m_window, "key-press-event", G_CALLBACK(&ShellWindow::on_key_press), this);
}

void ShellWindow::build_web_view(WebKitWebContext* context)
{
    m_content = webkit_user_content_manager_new();
    std::string const handler(bridge_handler_name);
    webkit_user_content_manager_register_script_message_handler_with_reply(m_content, handler.c_str(), nullptr);
    g_signal_connect(m_content, ("script-message-with-reply-received::" + handler).c_str(),
                     G_CALLBACK(&ShellWindow::on_bridge_message), this);

    // The bridge exists only in our own pages' top frame; a page or frame of any other origin
    // never sees it (and is refused if it finds the handler anyway: it has no key).
    std::string const own_pattern = own_page_url("*");
    std::array<char const*, 2> allow_list{own_pattern.c_str(), nullptr};
    std::string const source = bridge_script(m_bridge_key);
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list.data(), nullptr);
    webkit_user_content_manager_add_script(m_content, script);
    webkit_user_script_unref(script);

    m_view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", m_content, nullptr));
    if (m_spec.transparent) {
        GdkRGBA clear{0.0, 0.0, 0.0, 0.0};
        webkit_web_view_set_background_color(m_view, &clear);
    }
    // A window the user cannot resize takes its size from what it holds.
    if (!m_spec.resizable)
        gtk_widget_set_size_request(GTK_WIDGET(m_view), static_cast<int>(m_spec.width),
                                    static_cast<int>(m_spec.height));
    if (!m_spec.drag_drop_enabled)
        gtk_drag_dest_unset(GTK_WIDGET(m_view));
    g_signal_connect(m_view, "decide-policy", G_CALLBACK(&ShellWindow::on_decide_policy), this);
    g_signal_connect(m_view, "load-changed", G_CALLBACK(&ShellWindow::on_load_changed), this);
}

void ShellWindow::show() { gtk_widget_show(GTK_WIDGET(m_window)); }

void ShellWindow::hide() { gtk_widget_hide(GTK_WIDGET(m_window)); }

void ShellWindow::focus()
{
    // Presenting also shows a hidden window; a window that is not shown stays as it is.
    if (m_spec.focusable && gtk_widget_get_visible(GTK_WIDGET(m_window)))
        gtk_window_present(m_window);
}

void ShellWindow::unminimize() { gtk_window_deiconify(m_window); }

void ShellWindow::move_to(core::LogicalPosition position)
{
    gtk_window_move(m_window, static_cast<int>(position.x), static_cast<int>(position.y));
}

bool ShellWindow::shows_own_page() const
{
    char const* uri = webkit_web_view_get_uri(m_view);
    return uri && is_own_origin(uri);
}

void ShellWindow::deliver_event(std::string const& message)
{
    if (!shows_own_page())
        return;
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&arguments, "{sv}", "message", g_variant_new_string(message.c_str()));
    std::string const body(bridge_event_call());
    // WebKit reads the arguments but never sinks their floating reference, so a floating
    // variant handed over would leak with its message, once per event: the reference is ours.
    GVariant* const owned = g_variant_ref_sink(g_variant_builder_end(&arguments));
    webkit_web_view_call_async_javascript_function(m_view, body.c_str(), -1, owned, nullptr, nullptr, nullptr, nullptr,
                                                   nullptr);
    g_variant_unref(owned);
    ++m_events_delivered;
}

void ShellWindow::load_page(Drawing drawing)
{
    if (!m_view)
        return;
    if (drawing == Drawing::WithoutGl)
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(m_view),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_web_view_load_uri(m_view, own_page_url(m_spec.url).c_str());
}

gboolean ShellWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self)
{
    auto& window = *static_cast<ShellWindow*>(self);
    if (!window.m_spec.closable)
        return TRUE;
    return window.m_host.close_allowed(window) ? FALSE : TRUE;
}

void ShellWindow::on_destroy(GtkWidget*, gpointer self)
{
    auto& window = *static_cast<ShellWindow*>(self);
    g_signal_handlers_disconnect_by_data(window.m_view, self);
    window.m_window = nullptr;
    window.m_view = nullptr;
    window.m_host.window_destroyed(window);
}

void ShellWindow::on_realize(GtkWidget* widget, gpointer self)
{
    auto const& spec = static_cast<ShellWindow*>(self)->m_spec;
    // With GDK_FUNC_ALL set, the other flags name the functions the window manager must not offer.
    int removed = 0;
    if (!spec.maximizable)
        removed |= GDK_FUNC_MAXIMIZE;
    if (!spec.minimizable)
        removed |= GDK_FUNC_MINIMIZE;
    if (!spec.closable)
        removed |= GDK_FUNC_CLOSE;
    if (removed != 0)
        gdk_window_set_functions(gtk_widget_get_window(widget), static_cast<GdkWMFunction>(GDK_FUNC_ALL | removed));
}

gboolean ShellWindow::on_key_press(GtkWidget*, GdkEventKey* event, gpointer self)
{
    auto& window = *static_cast<ShellWindow*>(self);
    if ((event->state & GDK_CONTROL_MASK) == 0)
        return FALSE;
    double const zoom = webkit_web_view_get_zoom_level(window.m_view);
    switch (event->keyval) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
        webkit_web_view_set_zoom_level(window.m_view, zoom * zoom_step);
        return TRUE;
    case GDK_KEY_minus:
    case GDK_KEY_KP_Subtract:
        webkit_web_view_set_zoom_level(window.m_view, zoom / zoom_step);
        return TRUE;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
        webkit_web_view_set_zoom_level(window.m_view, 1.0);
        return TRUE;
    default:
        return FALSE;
    }
}

void ShellWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self)
{
    // The new document registers its own listeners once its scripts run, after the commit.
    if (event == WEBKIT_LOAD_COMMITTED)
        static_cast<ShellWindow*>(self)->m_listeners.clear();
}

gboolean ShellWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                       gpointer self)
{
    auto& window = *static_cast<ShellWindow*>(self);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    std::string const uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    bool const new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    if (!new_window && is_own_origin(uri))
        return FALSE;

    webkit_policy_decision_ignore(decision);
    // Only a followed link or a request for a new window goes to the desktop's handler: a
    // script's redirect, a form or a dropped link is just refused.
    bool const link =
        new_window || webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    if (link && opens_outside(uri)) {
        window.m_host.open_outside(uri);
        return TRUE;
    }
    PARLAVO_LOG(devlog::Level::Warn, shell_window_log_target, "Navigation of window {} refused", window.m_spec.label);
    return TRUE;
}

gboolean ShellWindow::on_bridge_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                        gpointer self)
{
    auto& window = *static_cast<ShellWindow*>(self);
    if (!window.m_view)
        return FALSE;
    window.m_host.bridge_message(window, message, reply);
    return TRUE;
}

}
