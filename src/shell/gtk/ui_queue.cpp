#include "shell/gtk/ui_queue.h"

namespace parlavo::shell::gtk {

UiQueue::UiQueue()
    : m_ui_thread(std::this_thread::get_id())
{
}

UiQueue::~UiQueue()
{
    // Not checked for the UI thread: the last of the threads that still hold the queue may
    // be the one that destroys it, after the owner closed it.
    drop_all();
}

void UiQueue::close()
{
    PARLAVO_ASSERT_ON_UI_THREAD(*this);
    drop_all();
}

void UiQueue::drop_all()
{
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        if (m_source) {
            g_source_destroy(m_source);
            g_source_unref(m_source);
            m_source = nullptr;
        }
        dropped.swap(m_pending);
    }
}

void UiQueue::post(std::function<void()> fn)
{
    std::lock_guard lock(m_mutex);
    if (m_closed)
        return;
    m_pending.push_back(std::move(fn));
    schedule();
}

void UiQueue::run_or_post(std::function<void()> fn)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return;
        if (!on_ui_thread() || !m_pending.empty()) {
            m_pending.push_back(std::move(fn));
            schedule();
            return;
        }
    }
    fn();
}

void UiQueue::schedule()
{
    if (m_source)
        return;
    m_source = g_idle_source_new();
    // Default rather than idle priority: replies and events must not wait behind redraws.
    g_source_set_priority(m_source, G_PRIORITY_DEFAULT);
    g_source_set_callback(m_source, &UiQueue::run_batch, this, nullptr);
    g_source_attach(m_source, nullptr);
}

gboolean UiQueue::run_batch(gpointer self)
{
    auto& queue = *static_cast<UiQueue*>(self);
    std::size_t count = 0;
    {
        std::lock_guard lock(queue.m_mutex);
        count = queue.m_pending.size();
        g_source_unref(queue.m_source);
        queue.m_source = nullptr;
        // What is posted from here on gets a new source, so it runs after this batch.
    }
    // One at a time, so that until its turn a function still counts as queued for run_or_post.
    for (std::size_t i = 0; i < count; ++i) {
        std::function<void()> fn;
        {
            std::lock_guard lock(queue.m_mutex);
            if (queue.m_pending.empty())
                break;
            fn = std::move(queue.m_pending.front());
            queue.m_pending.pop_front();
        }
        fn();
    }
    return G_SOURCE_REMOVE;
}

}
