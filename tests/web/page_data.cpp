// Prints what the shell gives each page, for the browser tests of the web interface: the
// content security policy of every embedded page exactly as the shell sends it, and the
// bridge script it injects. The tests serve the pages with these, so they cannot drift from
// the program.
#include <cstdio>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/built_in_context.h"
#include "shell/gtk/bridge_script.h"

int main()
{
    using namespace parlavo::shell;
    auto const context = build_application_context();
    nlohmann::json out = {{"policies", nlohmann::json::object()}};
    for (auto const& entry : context.assets.entries()) {
        if (!std::string_view(entry.path).ends_with(".html"))
            continue;
        auto const served = context.assets.serve(entry.path, context.config.content_security_policy);
        if (served.has_value() && served->content_security_policy.has_value())
            out["policies"][entry.path] = *served->content_security_policy;
    }
    // The pages' fake native side takes every message, so any key does.
    out["bridge_script"] = gtk::bridge_script(std::string(32, '0'));
    out["bridge_event_call"] = std::string(gtk::bridge_event_call());
    std::puts(out.dump().c_str());
    return 0;
}
