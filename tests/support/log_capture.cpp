/*
 * Registers with devlog for its own lifetime and copies each record it is handed into a list under
 * a mutex, which the queries then search by message.
 */
#include "support/log_capture.h"

namespace parlavo::testing {

LogCapture::LogCapture() { devlog::add_observer_for_testing(this); }

LogCapture::~LogCapture() { devlog::remove_observer_for_testing(this); }

void LogCapture::observe(devlog::Record const& record)
{
    std::lock_guard lock(m_mutex);
    m_records.push_back({record.level, std::string(record.target), std::string(record.message)});
}

std::vector<CapturedRecord> LogCapture::records() const
{
    std::lock_guard lock(m_mutex);
    return m_records;
}

// Takes no lock here, because count() locks the same non-recursive mutex.
bool LogCapture::contains(std::string_view needle) const { return count(needle) > 0; }

bool LogCapture::contains(devlog::Level level, std::string_view needle) const
{
    std::lock_guard lock(m_mutex);
    for (auto const& record : m_records)
        if (record.level == level && record.message.find(needle) != std::string::npos)
            return true;
    return false;
}

// Counts records, not occurrences: a message that holds the needle twice adds one.
std::size_t LogCapture::count(std::string_view needle) const
{
    std::lock_guard lock(m_mutex);
    std::size_t n = 0;
    for (auto const& record : m_records)
        if (record.message.find(needle) != std::string::npos)
            ++n;
    return n;
}

}
