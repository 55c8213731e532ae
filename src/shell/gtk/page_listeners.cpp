/*
 * Keeps handlers under their event name and, on removal, drops the first one equal to the given
 * handler.
 */
#include "shell/gtk/page_listeners.h"

#include <utility>

namespace parlavo::shell::gtk {

void PageListeners::add(std::string event, nlohmann::json handler)
{
    m_handlers.emplace(std::move(event), std::move(handler));
}

void PageListeners::remove(std::string_view event, nlohmann::json const& handler)
{
    auto [first, last] = m_handlers.equal_range(event);
    for (auto it = first; it != last; ++it) {
        if (it->second == handler) {
            m_handlers.erase(it);
            // The erased iterator cannot be advanced, so the loop ends here.
            return;
        }
    }
}

}
