#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "devlog/dev_log_entry.h"

// The bounded queue between the logger and a log viewer. Any number of threads send;
// one consumer holds the receiving end. A full queue discards its oldest entry to make
// room, so a process that never reads it keeps only the most recent entries. Senders take
// a short lock for the push alone and never wait on the consumer. Once the receiving end
// is destroyed the queue is closed and further entries are dropped without complaint.
namespace parlavo::devlog {

inline constexpr std::size_t capture_capacity = 5000;

namespace detail {
class CaptureQueueState;
}

class CaptureSender {
public:
    explicit CaptureSender(std::shared_ptr<detail::CaptureQueueState> state);
    void send(DevLogEntry entry) const;

private:
    std::shared_ptr<detail::CaptureQueueState> m_state;
};

class CaptureReceiver {
public:
    explicit CaptureReceiver(std::shared_ptr<detail::CaptureQueueState> state);
    ~CaptureReceiver();
    CaptureReceiver(CaptureReceiver&&) noexcept = default;
    CaptureReceiver& operator=(CaptureReceiver&& other) noexcept;
    CaptureReceiver(CaptureReceiver const&) = delete;
    CaptureReceiver& operator=(CaptureReceiver const&) = delete;

    std::optional<DevLogEntry> try_receive();
    std::vector<DevLogEntry> drain();  // everything queued, oldest first

private:
    void close();

    std::shared_ptr<detail::CaptureQueueState> m_state;
};

struct CaptureQueue {
    CaptureSender sender;
    CaptureReceiver receiver;
};

CaptureQueue make_capture_queue(std::size_t capacity = capture_capacity);

}
