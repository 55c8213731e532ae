#include "platform/linux/accessibility_helper/atspi_session.h"

#include <atspi/atspi.h>

#include "devlog/log.h"

namespace parlavo::platform::linux::accessibility_helper {

namespace {

constexpr std::string_view log_target = "parlavo_lib::platform::linux::atspi";

enum class Connection { NotTried, Connected, Unreachable };

struct ProcessState {
    std::mutex mutex;
    Connection connection = Connection::NotTried;
};

ProcessState& process_state()
{
    static ProcessState state;
    return state;
}

}

AtspiSession::AtspiSession(std::unique_lock<std::mutex> lock)
    : m_lock(std::move(lock))
{
}

OsResult<AtspiSession> AtspiSession::enter(std::chrono::milliseconds call_limit)
{
    ProcessState& state = process_state();
    std::unique_lock lock(state.mutex);
    if (state.connection == Connection::NotTried) {
        // 0: connected now; 1: already connected earlier in this process.
        int const status = atspi_init();
        state.connection = status == 0 || status == 1 ? Connection::Connected : Connection::Unreachable;
        if (state.connection == Connection::Unreachable)
            PLOG_WARN(log_target, "The accessibility bus is not reachable (status {}): text fields are not read",
                      status);
    }
    if (state.connection != Connection::Connected)
        return os_error("the accessibility bus is not reachable");

    // The second value is libatspi's grace period for applications it met recently (15 s
    // unless set): during it a hung application that had just started would hold each call
    // that long.
    atspi_set_timeout(static_cast<int>(call_limit.count()), 0);
    return AtspiSession(std::move(lock));
}

}
