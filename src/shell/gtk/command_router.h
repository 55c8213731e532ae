#pragma once

#include <map>
#include <string>

#include "shell/capability_set.h"
#include "shell/command_call.h"
#include "shell/shell.h"

// Decides where a page's call goes. The program's own commands go to its dispatcher
// unchecked; a facility command ("plugin:{facility}|{command}") is admitted only when the
// capability set grants it to the calling window, and then goes to the facility that serves it.
// Every call the router cannot place is rejected with its text, so the page never waits on a
// call nobody took.
//
// Filled before the shell runs; dispatch on the UI thread.
namespace parlavo::shell::gtk {

class CommandRouter {
public:
    explicit CommandRouter(CapabilitySet capabilities);

    void set_invoke_handler(InvokeHandler handler) { m_invoke = std::move(handler); }
    void add_facility_command(std::string const& facility, std::string const& command, FacilityHandler handler);

    // `call` comes from one of the program's own pages (the shell refuses the others before).
    void dispatch(CommandCall& call) const;

private:
    void dispatch_facility(CommandCall& call) const;

    CapabilitySet m_capabilities;
    InvokeHandler m_invoke;
    std::map<std::string, FacilityHandler, std::less<>> m_facilities;
};

}
