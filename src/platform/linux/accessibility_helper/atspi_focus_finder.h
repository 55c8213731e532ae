#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/linux/accessibility_helper/atspi_session.h"
#include "platform/linux/accessibility_helper/detail/atspi_handles.h"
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
// The windows of the application this helper serves are never searched: the focused element
// that a dictation reads or writes is never the application's own.
//
// One finder serves one search, on the thread that holds the AtspiSession.
namespace parlavo::platform::linux::accessibility_helper {

enum class FocusSearch { CollectionThenWalk, WalkOnly };

class AtspiFocusFinder {
public:
    // `served_pid`: the process of the application whose windows are passed over.
    AtspiFocusFinder(AtspiSession const& session, std::chrono::steady_clock::time_point deadline,
                     std::int64_t served_pid, FocusSearch search = FocusSearch::CollectionThenWalk);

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
    std::int64_t m_served_pid;
};

}
