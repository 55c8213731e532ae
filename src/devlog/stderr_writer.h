#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "devlog/log.h"

// The standard-error half of the logger: formats a record as
// "[2024-05-01T12:03:27Z INFO  parlavo_lib::tray] message" and hands the whole line,
// newline included, to its sink in one call, so lines from different threads never mix.
// Write failures are ignored: logging never fails. Immutable after construction; any
// thread may write.
namespace parlavo::devlog {

enum class LogStyle { Auto, Always, Never };

// "auto", "always", "never" in any letter case; anything else is Auto.
LogStyle parse_log_style(std::string_view text);

class StderrWriter {
public:
    using Sink = std::function<void(std::string_view line)>;

    // Colours the level names when the style asks for it, or in Auto when fd 2 is a terminal.
    static StderrWriter for_stderr(LogStyle style);

    StderrWriter(bool colour, Sink sink);

    void write(Record const& record, std::chrono::system_clock::time_point now) const;
    std::string format_line(Record const& record, std::chrono::system_clock::time_point now) const;

private:
    bool m_colour;
    Sink m_sink;
};

}
