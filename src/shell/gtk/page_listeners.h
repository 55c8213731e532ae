#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// The event listeners the page of one window has registered through the bridge, so that the
// shell sends the page only events that something in it listens to. The page keeps the
// listeners themselves and applies their targets; this side only needs to know which events
// have at least one. Owned by the window; UI thread.
namespace parlavo::shell::gtk {

class PageListeners {
public:
    // `handler` is the page's own identifier of the listener.
    void add(std::string event, nlohmann::json handler);
    // Drops one registration of `handler` for `event`; nothing when there is none.
    void remove(std::string_view event, nlohmann::json const& handler);
    // A new document in the window has none of the old one's listeners.
    void clear() { m_handlers.clear(); }
    bool listens_to(std::string_view event) const { return m_handlers.contains(event); }

private:
    std::multimap<std::string, nlohmann::json, std::less<>> m_handlers;
};

}
