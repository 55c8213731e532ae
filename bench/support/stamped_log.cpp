/*
 * Follows a growing log file from a background thread and turns it into timestamped lines. The
 * watcher gathers whole lines and adds them to the shared list under the mutex, `take` empties
 * that list under the same mutex, and `first_line` searches a list already taken, so it needs no
 * lock.
 */
#include "stamped_log.h"

#include <fstream>
#include <iterator>
#include <utility>

namespace parlavo::bench {

namespace {

using namespace std::chrono_literals;

constexpr auto poll_interval = 1ms;

}

// The class declares the thread last, so the path, mutex and list it uses exist before it starts.
StampedLog::StampedLog(std::filesystem::path path)
    : m_path(std::move(path))
    , m_thread([this](std::stop_token const& stop) { watch(stop); })
{
}

StampedLog::~StampedLog()
{
    m_thread.request_stop();
    m_thread.join();
}

std::vector<StampedLine> StampedLog::take()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_lines, {});
}

void StampedLog::watch(std::stop_token const& stop)
{
    std::ifstream file;
    std::string partial;
    char buffer[16384];
    while (!stop.stop_requested()) {
        if (!file.is_open())
            file.open(m_path, std::ios::binary);
        if (file.is_open()) {
            // Reading up to the end of the file sets the stream's end and fail flags; unless they
            // are cleared, later reads return nothing even after the file has grown.
            file.clear();
            file.read(buffer, sizeof buffer);
            auto const got = static_cast<std::size_t>(file.gcount());
            auto const now = std::chrono::steady_clock::now();
            // A line cut off by the end of a read waits here for its newline: "ab\ncd" yields "ab"
            // and keeps "cd".
            partial.append(buffer, got);
            std::vector<StampedLine> lines;
            for (std::size_t end; (end = partial.find('\n')) != std::string::npos; partial.erase(0, end + 1))
                lines.push_back({now, partial.substr(0, end)});
            if (!lines.empty()) {
                std::lock_guard lock(m_mutex);
                m_lines.insert(m_lines.end(), std::make_move_iterator(lines.begin()),
                               std::make_move_iterator(lines.end()));
            }
            // A full buffer means more is waiting: read it at once.
            if (got == sizeof buffer)
                continue;
        }
        std::this_thread::sleep_for(poll_interval);
    }
}

StampedLine const* first_line(std::vector<StampedLine> const& lines, std::string_view text, std::size_t from)
{
    for (std::size_t index = from; index < lines.size(); ++index) {
        if (lines[index].text.find(text) != std::string::npos)
            return &lines[index];
    }
    return nullptr;
}

}
