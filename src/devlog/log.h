#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

// The process-wide logging facade. Any thread may log at any time; records above the
// published maximum level are rejected before their message is formatted. One logger is
// installed for the life of the process (devlog::init does it at start-up).
namespace parlavo::devlog {

enum class Level : std::uint8_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

std::string_view level_name(Level level);  // "ERROR", "WARN", ...

struct Record {
    Level level;
    std::string_view target;   // module path of the origin, e.g. "parlavo_lib::settings"
    std::string_view message;  // fully formatted
    const char* file;          // may be null
    std::uint32_t line;        // 0 when unknown
};

class Logger {
public:
    virtual ~Logger() = default;
    virtual bool enabled(Level level, std::string_view target) const = 0;
    virtual void log(Record const& record) = 0;
    virtual void flush() = 0;
};

// Installs the one logger; false when one is already installed (the logger is kept).
bool set_logger(std::unique_ptr<Logger> logger);
void set_max_level(Level level);
Level max_level();

// Cheap check made by the macros before formatting.
bool enabled(Level level, std::string_view target);
void log_record(Level level, std::string_view target, std::string_view message, char const* file, std::uint32_t line);

// Tests observe every record, whatever the installed logger's filter says.
class Observer {
public:
    virtual ~Observer() = default;
    virtual void observe(Record const& record) = 0;
};
void add_observer_for_testing(Observer* observer);
void remove_observer_for_testing(Observer* observer);

}

#define PARLAVO_LOG(level, target, ...)                                                                                \
    do {                                                                                                               \
        if (::parlavo::devlog::enabled(level, target))                                                                 \
            ::parlavo::devlog::log_record(level, target, ::fmt::format(__VA_ARGS__), __FILE__, __LINE__);              \
    } while (0)

#define PLOG_ERROR(target, ...) PARLAVO_LOG(::parlavo::devlog::Level::Error, target, __VA_ARGS__)
#define PLOG_WARN(target, ...) PARLAVO_LOG(::parlavo::devlog::Level::Warn, target, __VA_ARGS__)
#define PLOG_INFO(target, ...) PARLAVO_LOG(::parlavo::devlog::Level::Info, target, __VA_ARGS__)
#define PLOG_DEBUG(target, ...) PARLAVO_LOG(::parlavo::devlog::Level::Debug, target, __VA_ARGS__)
#define PLOG_TRACE(target, ...) PARLAVO_LOG(::parlavo::devlog::Level::Trace, target, __VA_ARGS__)
