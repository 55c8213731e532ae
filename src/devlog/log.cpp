/*
 * Holds the process-wide logging state in atomics, so that a rejected record costs a few loads and
 * no lock. A record first goes to the observers, if there are any, and then to the installed
 * logger when both the maximum level and the logger's own filter let it through.
 */
#include "devlog/log.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace parlavo::devlog {
namespace {

std::atomic<Logger*> g_logger{nullptr};
std::atomic<Level> g_max_level{Level::Off};

// Observers are rare (tests only); a plain mutex keeps them simple.
std::mutex g_observers_mutex;
std::vector<Observer*> g_observers;
// Mirrors whether the list is non-empty, so that logging takes the mutex only while someone
// observes.
std::atomic<bool> g_has_observers{false};

}

std::string_view level_name(Level level)
{
    switch (level) {
    case Level::Off:
        return "OFF";
    case Level::Error:
        return "ERROR";
    case Level::Warn:
        return "WARN";
    case Level::Info:
        return "INFO";
    case Level::Debug:
        return "DEBUG";
    case Level::Trace:
        return "TRACE";
    }
    return "OFF";
}

bool set_logger(std::unique_ptr<Logger> logger)
{
    Logger* expected = nullptr;
    // Only the first caller finds null here, so concurrent calls install exactly one logger.
    // Ownership is released only after success; on failure the unique_ptr destroys the rejected
    // logger.
    if (!g_logger.compare_exchange_strong(expected, logger.get()))
        return false;
    logger.release();  // lives until the process ends
    return true;
}

void set_max_level(Level level) { g_max_level.store(level, std::memory_order_relaxed); }

Level max_level() { return g_max_level.load(std::memory_order_relaxed); }

bool enabled(Level level, std::string_view target)
{
    // With an observer present every record must be formatted, so log_record() repeats the level
    // and filter checks before it calls the logger.
    if (g_has_observers.load(std::memory_order_relaxed))
        return true;
    if (level > max_level())
        return false;
    Logger* logger = g_logger.load(std::memory_order_acquire);
    return logger && logger->enabled(level, target);
}

void log_record(Level level, std::string_view target, std::string_view message, char const* file, std::uint32_t line)
{
    Record const record{level, target, message, file, line};
    if (g_has_observers.load(std::memory_order_relaxed)) {
        // The lock is held during the callbacks, so once an observer has been removed none of its
        // calls is still running. The mutex is not recursive: observe() must not log, nor add or
        // remove observers.
        std::lock_guard lock(g_observers_mutex);
        for (Observer* observer : g_observers)
            observer->observe(record);
    }
    if (level > max_level())
        return;
    Logger* logger = g_logger.load(std::memory_order_acquire);
    if (logger && logger->enabled(level, target))
        logger->log(record);
}

// The pointer is borrowed; the observer must be removed before it is destroyed.
void add_observer_for_testing(Observer* observer)
{
    std::lock_guard lock(g_observers_mutex);
    g_observers.push_back(observer);
    g_has_observers = true;
}

void remove_observer_for_testing(Observer* observer)
{
    std::lock_guard lock(g_observers_mutex);
    std::erase(g_observers, observer);
    g_has_observers = !g_observers.empty();
}

}
