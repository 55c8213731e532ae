/*
 * Sender and receiver are thin handles on one shared state, which holds the entries, the closed
 * flag and the mutex guarding both. Shared ownership lets a sender outlive the receiver: its
 * pushes then find the queue closed and drop their entry. Entries leave from the front, either one
 * at a time or all at once, so the consumer sees them oldest first.
 */
#include "devlog/capture_queue.h"

#include <deque>
#include <mutex>
#include <utility>

namespace parlavo::devlog {

namespace detail {

class CaptureQueueState {
public:
    explicit CaptureQueueState(std::size_t capacity)
        : m_capacity(capacity)
    {
    }

    void push(DevLogEntry entry)
    {
        // The discarded entry is freed after the lock is released.
        std::optional<DevLogEntry> discarded;
        std::lock_guard lock(m_mutex);
        // Zero capacity must stop here, because the full-queue branch would otherwise take the
        // front of an empty deque.
        if (m_closed || m_capacity == 0)
            return;
        // With a capacity of 2 and A, B queued, pushing C moves A out and leaves B, C; the size
        // never exceeds the capacity.
        if (m_entries.size() >= m_capacity) {
            discarded = std::move(m_entries.front());
            m_entries.pop_front();
        }
        m_entries.push_back(std::move(entry));
    }

    std::optional<DevLogEntry> pop()
    {
        std::lock_guard lock(m_mutex);
        if (m_entries.empty())
            return std::nullopt;
        DevLogEntry entry = std::move(m_entries.front());
        m_entries.pop_front();
        return entry;
    }

    // Swapping out the whole deque keeps the lock short; the entries are moved into a vector only
    // after it is released.
    std::deque<DevLogEntry> take_all()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_entries, {});
    }

    void close()
    {
        // Declared before the lock so that it is destroyed after it: freeing a long backlog does
        // not hold up senders. Closing twice is harmless, and a closed queue is never reopened.
        std::deque<DevLogEntry> dropped;
        std::lock_guard lock(m_mutex);
        m_closed = true;
        dropped.swap(m_entries);
    }

private:
    std::size_t const m_capacity;
    std::mutex m_mutex;
    std::deque<DevLogEntry> m_entries;
    bool m_closed = false;
};

}

CaptureSender::CaptureSender(std::shared_ptr<detail::CaptureQueueState> state)
    : m_state(std::move(state))
{
}

void CaptureSender::send(DevLogEntry entry) const { m_state->push(std::move(entry)); }

CaptureReceiver::CaptureReceiver(std::shared_ptr<detail::CaptureQueueState> state)
    : m_state(std::move(state))
{
}

CaptureReceiver::~CaptureReceiver() { close(); }

CaptureReceiver& CaptureReceiver::operator=(CaptureReceiver&& other) noexcept
{
    // The queue held so far is closed before its state is let go, otherwise its senders would go
    // on filling a queue that nobody reads. The moved-from receiver is left with a null state,
    // which its other methods check for.
    if (this != &other) {
        close();
        m_state = std::move(other.m_state);
    }
    return *this;
}

void CaptureReceiver::close()
{
    if (m_state)
        m_state->close();
}

std::optional<DevLogEntry> CaptureReceiver::try_receive() { return m_state ? m_state->pop() : std::nullopt; }

std::vector<DevLogEntry> CaptureReceiver::drain()
{
    if (!m_state)
        return {};
    auto entries = m_state->take_all();
    return {std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end())};
}

CaptureQueue make_capture_queue(std::size_t capacity)
{
    auto state = std::make_shared<detail::CaptureQueueState>(capacity);
    return {CaptureSender(state), CaptureReceiver(state)};
}

}
