/*
 * Decides whether a page may call a facility command: finds the command in a table, then checks
 * the page's origin and the window's label against its grant. A command without an entry is
 * refused, so a default-constructed set admits nothing.
 */
#include "shell/capability_set.h"

#include <algorithm>

#include <fmt/format.h>

#include "shell/window_pattern.h"

namespace parlavo::shell {

CapabilitySet::CapabilitySet(std::map<std::string, CommandGrant, std::less<>> allowed)
    : m_allowed(std::move(allowed))
{
}

Result<CapabilitySet> CapabilitySet::create(std::map<std::string, CommandGrant, std::less<>> allowed)
{
    for (auto const& [command, grant] : allowed) {
        for (auto const& pattern : grant.windows)
            RETURN_IF_ERROR(check_window_pattern(pattern));
    }
    return CapabilitySet(std::move(allowed));
}

bool CapabilitySet::admits(std::string_view command, std::string_view window_label, bool own_page) const
{
    // The whole name must match exactly; patterns apply to window labels, not to commands.
    auto const entry = m_allowed.find(command);
    if (entry == m_allowed.end())
        return false;
    CommandGrant const& grant = entry->second;
    if (grant.local_pages_only && !own_page)
        return false;
    // One matching pattern is enough, and a grant without patterns admits no window.
    return std::any_of(grant.windows.begin(), grant.windows.end(),
                       [&](std::string const& pattern) { return window_pattern_matches(pattern, window_label); });
}

std::string not_allowed_text(std::string_view command) { return fmt::format("Command {} not allowed by ACL", command); }

}
