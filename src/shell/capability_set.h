#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

// Which shell facility commands ("plugin:window|show") a page may call, and from which
// window: the table resolved from the capability under app_config/ and the facilities'
// permission manifests. The program's own commands are outside it.
//
// Built once with the application context; read-only afterwards, so any thread may ask.
namespace parlavo::shell {

struct CommandGrant {
    // Glob patterns matched against the calling window's label.
    std::vector<std::string> windows;
    // True: only the application's own pages may call (never a remote origin).
    bool local_pages_only = true;
};

class CapabilitySet {
public:
    CapabilitySet() = default;
    explicit CapabilitySet(std::map<std::string, CommandGrant, std::less<>> allowed);
    // As the constructor, after checking that every window pattern compiles: a pattern that
    // does not would silently admit no window.
    static Result<CapabilitySet> create(std::map<std::string, CommandGrant, std::less<>> allowed);

    // Whether the facility command `command` (the full "plugin:{facility}|{command}" name) may
    // be called by a page of the window `window_label`; `own_page` says the page is one of the
    // application's own.
    bool admits(std::string_view command, std::string_view window_label, bool own_page) const;

    std::map<std::string, CommandGrant, std::less<>> const& allowed() const { return m_allowed; }

private:
    std::map<std::string, CommandGrant, std::less<>> m_allowed;
};

// The rejection text of a facility command the capability set does not admit.
std::string not_allowed_text(std::string_view command);

}
