#pragma once

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/app_configuration.h"
#include "shell/gtk/command_router.h"
#include "shell/shell.h"

// The facility commands the shell serves itself: the event bridge of the pages (listen,
// unlisten, emit, emit_to), the application's identity (version, name, identifier), the end of
// the process (exit, restart) and the release of page resources. They reach a page only through
// the router, so the capability set has already admitted each call.
namespace parlavo::shell::gtk {

struct FacilityServices {
    // A page sends `event` with `payload`, to every window or to the one labelled `target`.
    std::function<void(std::string const& event, std::optional<std::string> const& target,
                       nlohmann::json const& payload)>
        page_emits;
    // The page of the window labelled `window` registers or drops the listener `handler` of
    // `event`; UI thread.
    std::function<void(std::string const& window, std::string const& event, nlohmann::json const& handler)>
        page_listens;
    std::function<void(std::string const& window, std::string const& event, nlohmann::json const& handler)>
        page_unlistens;
    Shell& shell;
    PackageInfo package;
    std::string identifier;
};

void add_builtin_facilities(CommandRouter& router, FacilityServices services);

}
