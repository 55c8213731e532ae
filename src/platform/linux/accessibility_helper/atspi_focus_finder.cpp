/*
 * Searches from the top down for the element with the keyboard focus: applications, their active
 * windows, then the elements inside each window. The first hit ends the loops and travels up as an
 * owning pointer, while a null pointer sends the caller on to its next candidate. Only a missing
 * desktop or a failed listing of the applications becomes an error; deeper failures skip a
 * candidate. The deadline fixed at construction is checked before each application, window and
 * walked element.
 */
#include "platform/linux/accessibility_helper/atspi_focus_finder.h"

#include <deque>
#include <optional>
#include <utility>

namespace parlavo::platform::linux::accessibility_helper {

namespace {

using detail::AccessiblePtr;
using detail::CallError;

// Bounds of the search. Real applications stay far below the first two; the walk's bounds
// keep a huge document from turning one search into thousands of calls.
constexpr int max_applications = 200;
constexpr int max_windows = 100;
// Elements at this depth are still tested for the focus, but their children are not fetched.
constexpr int max_depth = 40;
// Applies to each element by itself: children after the first 500 are never queued.
constexpr int max_children = 500;
// Counts elements taken off the queue, not those put on it, so the queue may hold more when the
// walk stops.
constexpr int max_walked_elements = 2000;

// States that cannot be read count as "not set", so a window that does not answer is treated as
// inactive.
bool has_state(AtspiAccessible* element, AtspiStateType state)
{
    detail::StateSetPtr states(atspi_accessible_get_state_set(element));
    return states && atspi_state_set_contains(states.get(), state);
}

// A failed call gives 0, which makes the callers' loops skip the element as if it had no children.
int child_count(AtspiAccessible* element)
{
    CallError error;
    int const count = atspi_accessible_get_child_count(element, error.out());
    return error.failed() ? 0 : count;
}

// The error is dropped here; callers detect a failure, or a child that has vanished meanwhile, by
// the null pointer.
AccessiblePtr child(AtspiAccessible* element, int index)
{
    CallError error;
    return AccessiblePtr(atspi_accessible_get_child_at_index(element, index, error.out()));
}

// A rule matching every element whose states include "focused".
detail::MatchRulePtr focused_rule()
{
    GArray* wanted = g_array_new(FALSE, FALSE, sizeof(AtspiStateType));
    AtspiStateType const focused = ATSPI_STATE_FOCUSED;
    g_array_append_val(wanted, focused);
    detail::StateSetPtr states(atspi_state_set_new(wanted));
    g_array_free(wanted, TRUE);
    // The null attribute, role and interface criteria set no condition, so the state alone
    // decides. The last argument leaves the rule uninverted.
    return detail::MatchRulePtr(atspi_match_rule_new(states.get(), ATSPI_Collection_MATCH_ALL, nullptr,
                                                     ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL,
                                                     nullptr, ATSPI_Collection_MATCH_ALL, FALSE));
}

}

// The session is not stored. Asking for it means that a finder can only be built where an
// AtspiSession exists, and that session must be held until the search is over.
AtspiFocusFinder::AtspiFocusFinder(AtspiSession const&, std::chrono::steady_clock::time_point deadline,
                                   std::int64_t served_pid, FocusSearch search)
    : m_deadline(deadline)
    , m_search(search)
    , m_served_pid(served_pid)
{
}

bool AtspiFocusFinder::in_time() const { return std::chrono::steady_clock::now() < m_deadline; }

OsResult<AccessiblePtr> AtspiFocusFinder::find()
{
    AccessiblePtr desktop(atspi_get_desktop(0));
    if (!desktop)
        return os_error("the accessibility registry has no desktop");
    CallError error;
    int const applications = atspi_accessible_get_child_count(desktop.get(), error.out());
    if (error.failed())
        return os_error(error.text("listing the applications"));

    for (int i = 0; i < applications && i < max_applications && in_time(); ++i) {
        AccessiblePtr application = child(desktop.get(), i);
        if (!application)
            continue;
        if (AccessiblePtr focused = focused_in_application(application.get()))
            return focused;
    }
    // Also reached when time or the application bound runs out: callers cannot tell "nothing
    // focused" from "not found in time".
    return AccessiblePtr();
}

AccessiblePtr AtspiFocusFinder::focused_in_application(AtspiAccessible* application)
{
    // The process id comes from the bus, not from the application, so asking it costs
    // nothing even when the application hangs.
    CallError error;
    auto const pid = static_cast<std::int64_t>(atspi_accessible_get_process_id(application, error.out()));
    // An application whose process id is unknown is passed over as well, since it might be the
    // served one.
    if (error.failed() || pid == m_served_pid)
        return AccessiblePtr();

    int const windows = child_count(application);
    for (int i = 0; i < windows && i < max_windows && in_time(); ++i) {
        AccessiblePtr window = child(application, i);
        // More than one window may claim to be active, so a window without a focused element does
        // not end the loop.
        if (!window || !has_state(window.get(), ATSPI_STATE_ACTIVE))
            continue;
        if (AccessiblePtr focused = focused_in_window(window.get()))
            return focused;
    }
    return AccessiblePtr();
}

AccessiblePtr AtspiFocusFinder::focused_in_window(AtspiAccessible* window)
{
    if (m_search == FocusSearch::CollectionThenWalk) {
        // An answered query is final even when its element is null: the application said that
        // nothing is focused. Only an absent optional, meaning that the query could not be
        // answered, leads to the walk.
        if (std::optional<AccessiblePtr> queried = query_focused(window))
            return std::move(*queried);
    }
    return walk_to_focused(window);
}

std::optional<AccessiblePtr> AtspiFocusFinder::query_focused(AtspiAccessible* window)
{
    detail::CollectionPtr collection(atspi_accessible_get_collection_iface(window));
    if (!collection)
        return std::nullopt;
    detail::MatchRulePtr rule = focused_rule();
    CallError error;
    // Asks for at most one match, looking through the whole subtree and not just the direct
    // children.
    GArray* matches = atspi_collection_get_matches(collection.get(), rule.get(), ATSPI_Collection_SORT_ORDER_CANONICAL,
                                                   1, TRUE, error.out());
    if (error.failed() || matches == nullptr)
        return std::nullopt;
    AccessiblePtr found;
    for (guint i = 0; i < matches->len; ++i) {
        // Each array entry carries a reference that freeing the array does not release. Wrapping
        // every entry, also those after the first, keeps an application that returns too many from
        // leaking elements.
        AccessiblePtr match(g_array_index(matches, AtspiAccessible*, i));
        if (!found)
            found = std::move(match);
    }
    g_array_free(matches, TRUE);
    return found;
}

// Breadth first, so that a shallow focused field is found before a deep document is
// explored. Hidden subtrees (other tabs, closed menus) and elements that manage their own
// descendants (long lists and tables, whose children are made on demand) are not entered.
AccessiblePtr AtspiFocusFinder::walk_to_focused(AtspiAccessible* window)
{
    std::deque<std::pair<AccessiblePtr, int>> pending;
    // The queue owns its elements but `window` is only borrowed from the caller, so it needs a
    // reference of its own.
    pending.emplace_back(AccessiblePtr(static_cast<AtspiAccessible*>(g_object_ref(window))), 0);
    int walked = 0;
    // Taking from the front and adding at the back gives the order: a window with two panels is
    // read as window, first panel, second panel, then the first panel's children.
    while (!pending.empty() && walked < max_walked_elements && in_time()) {
        auto [element, depth] = std::move(pending.front());
        pending.pop_front();
        ++walked;

        detail::StateSetPtr states(atspi_accessible_get_state_set(element.get()));
        if (!states)
            continue;
        // Tested before the decision to enter, so a focused element is found even if its own
        // subtree would be skipped. The explicit move is needed because a structured binding is
        // not moved implicitly on return.
        if (atspi_state_set_contains(states.get(), ATSPI_STATE_FOCUSED))
            return std::move(element);
        // The window itself, at depth 0, is entered whatever its states say; the showing and
        // descendant rules start with its children.
        bool const enter = depth == 0
                           || (depth < max_depth && atspi_state_set_contains(states.get(), ATSPI_STATE_SHOWING)
                               && !atspi_state_set_contains(states.get(), ATSPI_STATE_MANAGES_DESCENDANTS));
        if (!enter)
            continue;
        int const children = child_count(element.get());
        for (int i = 0; i < children && i < max_children; ++i) {
            if (AccessiblePtr next = child(element.get(), i))
                pending.emplace_back(std::move(next), depth + 1);
        }
    }
    return AccessiblePtr();
}

}
