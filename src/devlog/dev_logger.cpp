/*
 * Filters each record, then passes it to standard error and to the capture queue if there is one.
 * The queue gets an owned copy, because the record only borrows its strings from the log call.
 */
#include "devlog/dev_logger.h"

namespace parlavo::devlog {

DevLogger::DevLogger(LogFilter filter, StderrWriter stderr_writer, std::optional<CaptureSender> capture, Clock clock)
    : m_filter(std::move(filter))
    , m_stderr(std::move(stderr_writer))
    , m_capture(std::move(capture))
    , m_clock(std::move(clock))
{
}

bool DevLogger::enabled(Level level, std::string_view target) const { return m_filter.enabled(level, target); }

void DevLogger::log(Record const& record)
{
    // The filter is asked here too, since log() can be called directly without going through the
    // facade's own check.
    if (!enabled(record.level, record.target))
        return;
    // One clock read serves both outputs, so the two show the same instant.
    auto const now = m_clock();
    m_stderr.write(record, now);
    if (m_capture)
        m_capture->send(DevLogEntry::from_record(record, now));
}

}
