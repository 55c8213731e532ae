#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/linux/atspi_session.h"
#include "platform/linux/detail/atspi_handles.h"
#include "platform/os_result.h"

// Finds the element that has the keyboard focus on the desktop. AT-SPI has no call for that,
// so the finder asks the registry for the applications, takes the windows marked active, and
// looks inside each for the element marked focused: first with one query the application
// answers itself (the Collection interface), and where an application lacks it, by walking
// the window's tree within fixed bounds of depth, breadth and count. The whole search stops
// at a deadline, so a slow or hung application costs at most that long.
//
// Asking for the focus tracks nothing between calls: each search sees the desktop as it is
// now, and a missed focus event can never leave a stale answer behind.
//
// This process's own windows are never searched: a query to ourselves from a worker thread
// would have to be answered by our own GTK main loop, and the focused element that a
// dictation reads or writes is never our own.
//
// One finder serves one search, on the thread that holds the AtspiSession.
namespace parlavo::platform::linux {

enum class FocusSearch { CollectionThenWalk, WalkOnly };

class AtspiFocusFinder {
public:
    AtspiFocusFinder(AtspiSession const& session, std::chrono::steady_clock::time_point deadline,
                     FocusSearch search = FocusSearch::CollectionThenWalk);

    // The focused element; a null element when no active window has one. An error only when
    // the registry cannot be asked: an application that fails or hangs is passed over.
    OsResult<detail::AccessiblePtr> find();

private:
    bool in_time() const;
    detail::AccessiblePtr focused_in_application(AtspiAccessible* application);
    detail::AccessiblePtr focused_in_window(AtspiAccessible* window);
    // Absent when the application cannot answer the query.
    std::optional<detail::AccessiblePtr> query_focused(AtspiAccessible* window);
    detail::AccessiblePtr walk_to_focused(AtspiAccessible* window);

    std::chrono::steady_clock::time_point m_deadline;
    FocusSearch m_search;
    std::int64_t m_own_pid;
};

}
