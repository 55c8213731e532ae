#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "devlog/log.h"

// One captured log record, every field an owned copy so it can outlive the log call and
// cross threads to a log viewer.
namespace parlavo::devlog {

struct DevLogEntry {
    std::string timestamp;  // local wall-clock "14:03:27.512"
    std::string level;      // "ERROR" ... "TRACE"
    std::string target;
    std::string message;
    std::optional<std::string> file;
    std::optional<std::uint32_t> line;

    static DevLogEntry from_record(Record const& record, std::chrono::system_clock::time_point now);

    // {"timestamp", "level", "target", "message", "file", "line"}; absent file and line are null.
    nlohmann::json to_json_value() const;

    bool operator==(DevLogEntry const&) const = default;
};

// Local time of day with milliseconds cut off, never rounded: "%H:%M:%S%.3f".
std::string format_capture_timestamp(std::chrono::system_clock::time_point when);

}
