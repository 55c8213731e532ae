#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <webkit2/webkit2.h>

#include "core/result.h"
#include "platform/system_handler.h"
#include "shell/application_context.h"
#include "shell/gtk/command_router.h"
#include "shell/gtk/gl_renderer_probe.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/shell_window.h"
#include "shell/gtk/ui_queue.h"
#include "shell/shell.h"

// The desktop shell on GTK 3 and WebKitGTK: the windows of the program with our own pages,
// the command bridge between the pages and the program, events both ways, and the GTK main
// loop. Built once from the application context on the thread that becomes the UI thread; the
// configured windows exist when create returns.
//
// The web views share one web context, whose web processes are children of this process and
// end with the shell.
//
// An event goes only to the pages that listen to it: each window keeps the events its page has
// registered listeners for, and a page's bridge messages count only when they come from the
// top frame of our own origin (the window's bridge key proves it).
//
// Threads: as shell::Shell says. The "any thread" members and the event members only queue
// their GTK work; has_window and window_is_visible answer from state kept beside the windows.
namespace parlavo::shell::gtk {

class GtkShell final : public Shell, private WindowHost {
public:
    // Fails when GTK cannot open the display or a configured window cannot be made.
    static Result<std::unique_ptr<GtkShell>> create(ApplicationContext context,
                                                    std::shared_ptr<platform::SystemHandler> system_handler);
    ~GtkShell() override;

    core::ShellResult emit_event(std::string_view event, nlohmann::json const& payload) override;
    core::ShellResult emit_event_to(std::string_view window, std::string_view event,
                                    nlohmann::json const& payload) override;

    bool has_window(std::string_view label) const override;
    core::ShellResult show_window(std::string_view label) override;
    core::ShellResult focus_window(std::string_view label) override;
    core::ShellValue<bool> window_is_visible(std::string_view label) override;
    core::ShellResult window_set_position(std::string_view label, core::LogicalPosition position) override;
    core::ShellResult window_hide(std::string_view label) override;

    void set_invoke_handler(InvokeHandler handler) override;
    void add_facility_command(std::string facility, std::string command, FacilityHandler handler) override;
    void listen_event(std::string event, EventListener listener) override;
    core::ShellResult create_window(WindowSpec const& spec) override;
    void on_close_requested(std::string label, std::function<CloseRequest()> handler) override;
    core::ShellResult window_unminimize(std::string_view label) override;
    void post_to_ui_thread(std::function<void()> fn) override;
    void exit_app(int code) override;
    void restart_process() override;
    int run() override;
    bool restart_requested() const override { return m_restart.load(); }

    // The GTK window of `label`, or null. UI thread; for tests that look at the window itself.
    GtkWindow* gtk_window_for_testing(std::string_view label) const;
    // The program that names the GL renderer, in place of the one beside the executable, and
    // how long the windows that avoid a software GL wait for it. UI thread, before the loop
    // turns after the first such window was created (right after create() for the configured
    // windows).
    void set_gl_renderer_helper_for_testing(std::filesystem::path helper, std::chrono::milliseconds limit)
    {
        m_gl_renderer_helper = std::move(helper);
        m_gl_probe_limit = limit;
    }
    // How many event messages went to the page of `label` (0 without such a window). UI thread.
    std::size_t events_delivered_for_testing(std::string_view label) const;

private:
    GtkShell(ApplicationContext context, std::shared_ptr<platform::SystemHandler> system_handler);

    // WindowHost
    void bridge_message(ShellWindow& window, JSCValue* message, WebKitScriptMessageReply* reply) override;
    bool close_allowed(ShellWindow& window) override;
    void open_outside(std::string const& uri) override;
    void window_destroyed(ShellWindow& window) override;

    // Runs `fn` with the window `label` on the UI thread, after what other threads handed over
    // before, or fails when there is no such window.
    core::ShellResult with_window(std::string_view label, std::function<void(ShellWindow&)> fn);
    void set_visible_state(std::string_view label, bool visible);
    // Sends an event to the in-process listeners (on this thread) and to the pages that listen
    // to it.
    void send_event(std::string const& event, std::optional<std::string> const& target, nlohmann::json const& payload);
    // Loads the page of a new window. One that avoids a software GL waits until the renderer is
    // known, or the question has had its time, and then draws without GL if the renderer is
    // software; the first such window starts the question.
    void load_page(ShellWindow& window);
    void gl_renderer_known(std::optional<std::string> const& renderer);
    void deliver_to_pages(std::string const& event, std::string const& message);
    // The page of `label` registered or dropped a listener; UI thread.
    void page_listens(std::string const& label, std::string const& event, nlohmann::json const& handler);
    void page_unlistens(std::string const& label, std::string const& event, nlohmann::json const& handler);

    ApplicationContext m_context;
    std::shared_ptr<platform::SystemHandler> m_system_handler;
    std::shared_ptr<UiQueue> m_queue;
    GObjectPtr<WebKitWebContext> m_web_context;
    GMainLoop* m_loop = nullptr;
    CommandRouter m_router;

    // UI thread.
    std::map<std::string, std::unique_ptr<ShellWindow>, std::less<>> m_windows;
    std::map<std::string, std::vector<std::function<CloseRequest()>>, std::less<>> m_close_handlers;
    std::filesystem::path m_gl_renderer_helper;
    std::chrono::milliseconds m_gl_probe_limit;
    std::unique_ptr<GlRendererProbe> m_gl_probe;
    std::vector<std::string> m_awaiting_renderer;  // labels of windows whose page waits for it
    std::optional<bool> m_software_gl;             // once the renderer is known (false also when there is none)

    // Any thread: which windows exist, and whether each is shown as far as the shell has
    // made it so.
    mutable std::mutex m_state_mutex;
    std::map<std::string, bool, std::less<>> m_visible;

    std::mutex m_listeners_mutex;
    std::multimap<std::string, EventListener, std::less<>> m_listeners;

    std::atomic<bool> m_quit{false};
    std::atomic<int> m_exit_code{0};
    std::atomic<bool> m_restart{false};
};

}
