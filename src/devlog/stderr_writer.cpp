#include "devlog/stderr_writer.h"

#include <cctype>
#include <cerrno>
#include <ctime>

#include <unistd.h>

#include <fmt/format.h>

namespace parlavo::devlog {
namespace {

std::string_view colour_of(Level level)
{
    switch (level) {
    case Level::Error:
        return "\x1b[31m";
    case Level::Warn:
        return "\x1b[33m";
    case Level::Info:
        return "\x1b[32m";
    case Level::Debug:
        return "\x1b[34m";
    case Level::Trace:
        return "\x1b[36m";
    case Level::Off:
        return "";
    }
    return "";
}

// RFC 3339 in UTC to the second; fractions are cut off, never rounded up.
std::string utc_seconds(std::chrono::system_clock::time_point now)
{
    std::time_t const time = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(now));
    std::tm utc{};
    if (gmtime_r(&time, &utc) == nullptr)
        return "0000-00-00T00:00:00Z";
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                       utc.tm_hour, utc.tm_min, utc.tm_sec);
}

void write_to_stderr(std::string_view line)
{
    // One write for the whole line keeps it atomic against other writers; the loop only
    // finishes a line that a signal or a full pipe cut short.
    while (!line.empty()) {
        ssize_t const written = ::write(STDERR_FILENO, line.data(), line.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        line.remove_prefix(static_cast<std::size_t>(written));
    }
}

}

LogStyle parse_log_style(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "always")
        return LogStyle::Always;
    if (lower == "never")
        return LogStyle::Never;
    return LogStyle::Auto;
}

StderrWriter StderrWriter::for_stderr(LogStyle style)
{
    bool const colour = style == LogStyle::Always || (style == LogStyle::Auto && ::isatty(STDERR_FILENO) == 1);
    return StderrWriter(colour, write_to_stderr);
}

StderrWriter::StderrWriter(bool colour, Sink sink)
    : m_colour(colour)
    , m_sink(std::move(sink))
{
}

void StderrWriter::write(Record const& record, std::chrono::system_clock::time_point now) const
{
    m_sink(format_line(record, now));
}

std::string StderrWriter::format_line(Record const& record, std::chrono::system_clock::time_point now) const
{
    auto const name = level_name(record.level);
    // Padding stays outside the colour codes so columns line up on a terminal.
    std::string const padding(name.size() < 5 ? 5 - name.size() : 0, ' ');
    if (m_colour)
        return fmt::format("[{} {}{}\x1b[0m{} {}] {}\n", utc_seconds(now), colour_of(record.level), name, padding,
                           record.target, record.message);
    return fmt::format("[{} {}{} {}] {}\n", utc_seconds(now), name, padding, record.target, record.message);
}

}
