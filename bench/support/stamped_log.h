#pragma once

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A program's log file as it is written, each line stamped with the moment it appeared. The
// program writes its log unbuffered, a line at a time, so a line that appears marks the moment
// the program reached the statement that wrote it: the time between two lines is measured to
// within the watcher's poll (a millisecond) and a busy machine's scheduling. The program's
// log carries only whole seconds, too coarse for the pauses of a dictation.
//
// A thread of its own reads the file; `take` may be called from any other thread.
namespace parlavo::bench {

struct StampedLine {
    std::chrono::steady_clock::time_point at;
    std::string text;
};

class StampedLog {
public:
    explicit StampedLog(std::filesystem::path path);
    ~StampedLog();
    StampedLog(StampedLog const&) = delete;
    StampedLog& operator=(StampedLog const&) = delete;

    // The lines that appeared since the last call, oldest first.
    std::vector<StampedLine> take();

private:
    void watch(std::stop_token const& stop);

    std::filesystem::path m_path;
    std::mutex m_mutex;
    std::vector<StampedLine> m_lines;
    std::jthread m_thread;
};

// The first line at or after `from` that contains `text`; none when no line does.
StampedLine const* first_line(std::vector<StampedLine> const& lines, std::string_view text, std::size_t from = 0);

}
