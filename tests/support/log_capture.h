#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "devlog/log.h"

namespace parlavo::testing {

struct CapturedRecord {
    devlog::Level level;
    std::string target;
    std::string message;
};

// Collects every log record made while it lives, from any thread, whatever the filter.
class LogCapture final : public devlog::Observer {
public:
    LogCapture();
    ~LogCapture() override;
    LogCapture(LogCapture const&) = delete;
    LogCapture& operator=(LogCapture const&) = delete;

    void observe(devlog::Record const& record) override;

    std::vector<CapturedRecord> records() const;
    // True when some record's message contains `needle` (at `level`, when given).
    bool contains(std::string_view needle) const;
    bool contains(devlog::Level level, std::string_view needle) const;
    // How many records carry `needle` in their message.
    std::size_t count(std::string_view needle) const;

private:
    mutable std::mutex m_mutex;
    std::vector<CapturedRecord> m_records;
};

}
