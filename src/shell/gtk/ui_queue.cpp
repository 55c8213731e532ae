#include "shell/gtk/ui_queue.h"

namespace parlavo::shell::gtk {

UiQueue::UiQueue()
    : m_ui_thread(std::this_thread::get_id())
{
}

UiQueue::~UiQueue()
{
    close();
}

void UiQueue::close()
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
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(queue.m_mutex);
        batch.swap(queue.m_pending);
        g_source_unref(queue.m_source);
        queue.m_source = nullptr;
    }
    // What these functions post goes to a new source, so it runs after them, not inside them.
    for (auto& fn : batch)
        fn();
    return G_SOURCE_REMOVE;
}

}
