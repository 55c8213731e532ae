#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "platform/linux/x11_connection_thread.h"
#include "platform/linux/x11_display.h"
#include "platform/linux/x11_selection_atoms.h"
#include "platform/linux/x11_selection_owner.h"
#include "platform/linux/x11_selection_reader.h"

namespace parlavo::platform::linux {

// The thread that owns the clipboard's X connection. Between jobs it serves requests for
// the selections we own, so another program can paste from us while the caller that put
// the text there sleeps; jobs run one at a time and keep serving while they wait.
//
// Any thread posts jobs; the connection, the owner and the reader are used only by jobs,
// on this thread. The destructor stops and joins the thread; jobs not yet run are dropped.
class X11ClipboardThread {
public:
    using Job = std::function<void(X11ClipboardThread&)>;

    static OsResult<std::unique_ptr<X11ClipboardThread>> start(std::chrono::milliseconds reply_limit,
                                                               std::chrono::milliseconds transfer_limit);
    ~X11ClipboardThread();
    X11ClipboardThread(X11ClipboardThread const&) = delete;
    X11ClipboardThread& operator=(X11ClipboardThread const&) = delete;

    void post(Job job);

    X11Display& display() { return *m_display; }
    SelectionAtoms const& atoms() const { return m_atoms; }
    X11SelectionOwner& owner() { return *m_owner; }
    X11SelectionReader& reader() { return *m_reader; }

private:
    X11ClipboardThread(std::unique_ptr<X11Display> display, std::chrono::milliseconds reply_limit,
                       std::chrono::milliseconds transfer_limit);

    std::unique_ptr<X11Display> m_display;
    SelectionAtoms m_atoms;
    std::unique_ptr<X11SelectionOwner> m_owner;
    std::unique_ptr<X11SelectionReader> m_reader;
    std::unique_ptr<X11ConnectionThread> m_thread;
};

}
