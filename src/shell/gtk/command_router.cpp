/*
 * Sends each page call either to the program's invoke handler or, when its name starts with the
 * facility prefix, through the capability check to a registered handler. Both routes run inside
 * one try block, so an exception from either becomes a rejected reply. A handler that accepts a
 * call is left to answer it.
 */
#include "shell/gtk/command_router.h"

#include <exception>

#include <fmt/format.h>

#include "devlog/log.h"

namespace parlavo::shell::gtk {

namespace {

constexpr std::string_view command_router_log_target = "parlavo_lib::shell::bridge";
constexpr std::string_view facility_prefix = "plugin:";

std::string not_found_text(std::string_view command) { return fmt::format("Command {} not found", command); }

}

CommandRouter::CommandRouter(CapabilitySet capabilities)
    : m_capabilities(std::move(capabilities))
{
}

void CommandRouter::add_facility_command(std::string const& facility, std::string const& command,
                                         FacilityHandler handler)
{
    // Keyed by the full name a page sends, such as "plugin:event|listen"; registering the same
    // pair again replaces the earlier handler.
    m_facilities.insert_or_assign(fmt::format("{}{}|{}", facility_prefix, facility, command), std::move(handler));
}

void CommandRouter::dispatch(CommandCall& call) const
{
    // A throwing command body must not take the UI thread down with it; the page gets a failure.
    try {
        if (call.command.starts_with(facility_prefix)) {
            dispatch_facility(call);
            return;
        }
        // A missing handler and one that returns false, meaning it did not take the call, end the
        // same way.
        if (!m_invoke || !m_invoke(call))
            call.reply->reject(not_found_text(call.command));
    } catch (std::exception const& error) {
        // The exception's text goes to the log only; the page learns just which command failed.
        PARLAVO_LOG(devlog::Level::Error, command_router_log_target, "Command {} failed: {}", call.command,
                    error.what());
        call.reply->reject(fmt::format("Command {} failed", call.command));
    } catch (...) {
        PARLAVO_LOG(devlog::Level::Error, command_router_log_target, "Command {} failed", call.command);
        call.reply->reject(fmt::format("Command {} failed", call.command));
    }
}

void CommandRouter::dispatch_facility(CommandCall& call) const
{
    // Checked before the lookup, so a window without the grant gets the same refusal whether or
    // not the command exists.
    if (!m_capabilities.admits(call.command, call.window_label, true)) {
        call.reply->reject(not_allowed_text(call.command));
        return;
    }
    auto const found = m_facilities.find(call.command);
    if (found == m_facilities.end()) {
        call.reply->reject(not_found_text(call.command));
        return;
    }
    found->second(call);
}

}
