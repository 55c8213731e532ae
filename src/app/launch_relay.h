#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

// Hands launches of the program (deep links of a second start) from the single-instance
// listener's thread to the application, which exists only later: launches that come before
// the application is attached wait, in order, and are handed on at attach. Any thread.
namespace parlavo::app {

class LaunchRelay {
public:
    using Sink = std::function<void(std::vector<std::string> urls)>;

    void deliver(std::vector<std::string> urls);
    void attach(Sink sink);
    // Launches after this are dropped: the application is shutting down.
    void detach();

private:
    std::mutex m_mutex;
    Sink m_sink;
    bool m_detached = false;
    std::vector<std::vector<std::string>> m_waiting;
};

}
