#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include <glib.h>

#include "runtime/thread_check.h"

// Functions handed to the UI thread (the thread that runs the default GLib main context,
// which is GTK's) from any thread, run there in the order they were posted. A function never
// runs inside post(), not even when post() is called on the UI thread: callers may hold locks
// or be half-way through a change. A dispatch runs only what was queued when it began, so a
// function that posts again cannot keep the loop to itself.
//
// Created and destroyed on the UI thread, never from inside one of its functions; post() and
// run_or_post() from any thread while the queue lives. Functions still queued when it is
// closed are dropped unrun.
namespace parlavo::shell::gtk {

class UiQueue {
public:
    UiQueue();
    ~UiQueue();
    UiQueue(UiQueue const&) = delete;
    UiQueue& operator=(UiQueue const&) = delete;

    // Dropped when the queue is closed.
    void post(std::function<void()> fn);
    // Runs `fn` at once when called on the UI thread with nothing queued before it, else posts
    // it: work handed over from other threads is never overtaken by later work of the UI thread.
    void run_or_post(std::function<void()> fn);
    // Drops what is queued and every later post: the owner's objects that the functions
    // use are about to go, even if a thread still holds the queue. UI thread.
    void close();
    bool on_ui_thread() const { return std::this_thread::get_id() == m_ui_thread; }

private:
    static gboolean run_batch(gpointer self);
    void drop_all();
    // With m_mutex held.
    void schedule();

    std::thread::id const m_ui_thread;
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_pending;
    // The scheduled main-context source that runs m_pending, or null when none is scheduled.
    GSource* m_source = nullptr;
    bool m_closed = false;
};

}

// The caller runs on the UI thread of `queue` (a UiQueue); see runtime/thread_check.h.
#define PARLAVO_ASSERT_ON_UI_THREAD(queue) PARLAVO_ASSERT_THREAD((queue).on_ui_thread(), "the UI thread")
