#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "devlog/capture_queue.h"
#include "devlog/log.h"
#include "devlog/log_filter.h"
#include "devlog/stderr_writer.h"

// The one logger behind the facade: every record that passes the filter is written to
// standard error and, when a capture queue is attached, copied into it for a log viewer.
// Installed by devlog::init for the life of the process; tests build their own with a
// fake clock and sink and call it directly. log() is called from any thread at any time;
// everything it touches is immutable or thread-safe.
namespace parlavo::devlog {

class DevLogger final : public Logger {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    DevLogger(
        LogFilter filter, StderrWriter stderr_writer, std::optional<CaptureSender> capture,
        Clock clock = [] { return std::chrono::system_clock::now(); });

    bool enabled(Level level, std::string_view target) const override;
    void log(Record const& record) override;
    void flush() override { }

    LogFilter const& filter() const { return m_filter; }

private:
    LogFilter const m_filter;
    StderrWriter const m_stderr;
    std::optional<CaptureSender> const m_capture;
    Clock const m_clock;
};

}
