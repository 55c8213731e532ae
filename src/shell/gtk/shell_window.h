#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "core/events.h"
#include "shell/gtk/page_listeners.h"
#include "shell/window_spec.h"

// One window of the shell: a GTK window holding one web view that shows one of our own pages,
// sized and styled from its window description; its page loads once the shell says how to draw
// it. The web view talks to the native side only through the bridge message handler, which
// acts only on messages with the window's bridge key; its navigation never leaves our origin
// (web and mail links go to the desktop's handler instead) and it opens no windows of its own.
//
// Owned by the shell; every member on the UI thread.
namespace parlavo::shell::gtk {

class ShellWindow;

// How a web view rasterises its page: through GL (WebKit's default), or directly on the CPU.
enum class Drawing { Gl, WithoutGl };

// What a window asks of the shell that owns it.
class WindowHost {
public:
    virtual ~WindowHost() = default;
    // A page of `window` sent a bridge message; `reply` answers it.
    virtual void bridge_message(ShellWindow& window, JSCValue* message, WebKitScriptMessageReply* reply) = 0;
    // The user or the window manager asks to close `window`; false keeps it.
    virtual bool close_allowed(ShellWindow& window) = 0;
    // A link of ours pointed at a page outside our origin.
    virtual void open_outside(std::string const& uri) = 0;
    // The window is gone (closed); the shell drops it.
    virtual void window_destroyed(ShellWindow& window) = 0;
};

class ShellWindow {
public:
    ShellWindow(WindowSpec spec, WebKitWebContext* context, WindowHost& host);
    ~ShellWindow();
    ShellWindow(ShellWindow const&) = delete;
    ShellWindow& operator=(ShellWindow const&) = delete;

    std::string const& label() const { return m_spec.label; }
    WindowSpec const& spec() const { return m_spec; }
    // Null once the window is destroyed.
    GtkWindow* gtk_window() const { return m_window; }
    WebKitWebView* web_view() const { return m_view; }

    void show();
    void hide();
    void focus();
    void unminimize();
    void move_to(core::LogicalPosition position);

    // Whether the web view shows one of our pages now.
    bool shows_own_page() const;
    // The key that the bridge script of this window's pages sends with every message.
    std::string const& bridge_key() const { return m_bridge_key; }
    // The events the page listens to; emptied whenever a new document comes in.
    PageListeners& listeners() { return m_listeners; }
    // Hands the event message (JSON text {"event", "target", "payload"}) to the page's bridge.
    void deliver_event(std::string const& message);
    // Loads the window's page, drawn as `drawing` says. Once, right after construction or
    // later: WebKit takes the drawing choice only for a view that has not loaded a page yet
    // (a loaded overlay switched to drawing without GL stopped receiving events).
    void load_page(Drawing drawing);
    // How many event messages reached the page's bridge so far.
    std::size_t events_delivered_for_testing() const { return m_events_delivered; }

private:
    void build_window();
    void build_web_view(WebKitWebContext* context);

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static void on_realize(GtkWidget*, gpointer self);
    static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self);
    static gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                      gpointer self);

    WindowSpec m_spec;
    WindowHost& m_host;
    std::string m_bridge_key;
    PageListeners m_listeners;
    std::size_t m_events_delivered = 0;
    GtkWindow* m_window = nullptr;
    WebKitWebView* m_view = nullptr;
    WebKitUserContentManager* m_content = nullptr;
};

}
