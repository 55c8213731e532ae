#include "devlog/dev_log_entry.h"

#include <ctime>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace parlavo::devlog {

std::string format_capture_timestamp(std::chrono::system_clock::time_point when)
{
    using namespace std::chrono;
    // floor, not a cast: a cast would round times before the epoch towards it.
    auto const seconds = floor<std::chrono::seconds>(when);
    // Both values are floored, so the difference stays within 0 to 999. For 250 ms before the
    // epoch the second is -1 and the rest is 750; a cast would give 0 and -250.
    auto const millis = duration_cast<milliseconds>(floor<milliseconds>(when) - seconds).count();
    std::time_t const time = system_clock::to_time_t(seconds);
    std::tm local{};
    // localtime_r fills the caller's own struct, so threads can format at the same time. When the
    // time cannot be converted, the milliseconds are still shown.
    if (localtime_r(&time, &local) == nullptr)
        return fmt::format("??:??:??.{:03}", millis);
    return fmt::format("{:02}:{:02}:{:02}.{:03}", local.tm_hour, local.tm_min, local.tm_sec, millis);
}

DevLogEntry DevLogEntry::from_record(Record const& record, std::chrono::system_clock::time_point now)
{
    DevLogEntry entry{
        .timestamp = format_capture_timestamp(now),
        .level = std::string(level_name(record.level)),
        .target = std::string(record.target),
        .message = std::string(record.message),
        .file = std::nullopt,
        .line = std::nullopt,
    };
    if (record.file != nullptr)
        entry.file = record.file;
    if (record.line != 0)
        entry.line = record.line;
    return entry;
}

nlohmann::json DevLogEntry::to_json_value() const
{
    nlohmann::json value = {
        {"timestamp", timestamp}, {"level", level},  {"target", target},
        {"message", message},     {"file", nullptr}, {"line", nullptr},
    };
    if (file)
        value["file"] = *file;
    if (line)
        value["line"] = *line;
    return value;
}

}
