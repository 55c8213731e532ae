#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "devlog/log.h"

// Decides which records pass: a default level plus levels for targets. A target directive
// covers the module path it names and every path beneath it ("a::b" covers "a::b::c" but not
// "a::bc"); the longest directive that covers a target decides for it. Built once at start
// and never changed, so any thread may query it without a lock.
namespace parlavo::devlog {

class LogFilter {
public:
    struct Parsed;

    // Syntax: comma-separated directives; a bare level ("debug") sets the default, and
    // "target=level" sets the level of a target and its children. Levels are off, error,
    // warn, info, debug, trace in any letter case. Unknown directives are left out and
    // returned so the caller can warn about them. An empty text leaves the default at info.
    static Parsed parse(std::string_view spec);

    LogFilter() = default;  // info for every target

    bool enabled(Level level, std::string_view target) const { return level <= level_for(target); }
    Level level_for(std::string_view target) const;
    // The most verbose level any target can reach; the facade rejects anything above it.
    Level max_level() const;

private:
    struct Directive {
        std::string target;
        Level level;
    };

    Level m_default = Level::Info;
    std::vector<Directive> m_directives;  // longest target first
};

struct LogFilter::Parsed {
    LogFilter filter;
    std::vector<std::string> ignored;
};

}
