#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/events.h"
#include "shell/command_call.h"
#include "shell/window_spec.h"

// The desktop webview shell as the rest of the program sees it: the windows with their web
// pages, events to the pages and from them, the command bridge, and the process's event
// loop. The GTK/WebKitGTK shell (shell/gtk) implements it; tests use a fake.
//
// Events: emit_event sends to every page and to the in-process listeners of listen_event;
// emit_event_to carries a window label, but every page listener accepts events whatever
// label they were sent to, so the label only tells listeners that ask for one. Events a page
// emits reach the in-process listeners too.
//
// Threads: the UI thread runs the event loop (run) and every window and web view. Members
// marked "any thread" hand their work to the UI thread and return without waiting for it;
// the others belong to the UI thread.
namespace parlavo::shell {

// A page's call of a shell facility command ("plugin:updater|check"), admitted by the
// capability set. Runs on the UI thread; answers through `call.reply`, at once or later.
using FacilityHandler = std::function<void(CommandCall& call)>;

// Receives an event's payload as JSON text. Runs on the UI thread for events from pages,
// and on the emitting thread for events the program emits.
using EventListener = std::function<void(std::string const& payload_json)>;

enum class CloseRequest { Allow, Prevent };

class Shell : public core::EventSink, public core::WindowLookup {
public:
    // Installs the program's command dispatcher. Before run().
    virtual void set_invoke_handler(InvokeHandler handler) = 0;
    // Serves the facility command "plugin:{facility}|{command}". Before run().
    virtual void add_facility_command(std::string facility, std::string command, FacilityHandler handler) = 0;

    // Any thread. Listeners live until the process ends.
    virtual void listen_event(std::string event, EventListener listener) = 0;

    virtual core::ShellResult create_window(WindowSpec const& spec) = 0;
    // Asked on every close request of the window `label`; Prevent keeps the window.
    virtual void on_close_requested(std::string label, std::function<CloseRequest()> handler) = 0;
    // Any thread.
    virtual core::ShellResult window_unminimize(std::string_view label) = 0;

    // Any thread; `fn` runs later on the UI thread, never inline.
    virtual void post_to_ui_thread(std::function<void()> fn) = 0;

    // Any thread: ends the event loop; run() returns `code`.
    virtual void exit_app(int code) = 0;
    // Any thread: ends the event loop, and the program is started again once this process
    // has shut down.
    virtual void restart_process() = 0;

    // Runs the event loop on the calling (UI) thread until exit_app or restart_process.
    virtual int run() = 0;
    // Whether the loop ended through restart_process; the owner starts the program again
    // after its orderly shutdown.
    virtual bool restart_requested() const = 0;
};

}
