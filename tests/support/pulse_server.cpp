/*
 * Queries and changes a PulseAudio server through libpulse, with a new PulseConnection in each
 * call that is dropped on return. Requests that yield a value use run with a callback that writes
 * to a local variable, so run must not return before that callback is finished. Requests that only
 * change something use run_acknowledged. A failed connection or request is passed on as an
 * os_error.
 */
#include "support/pulse_server.h"

#include <pulse/introspect.h>

#include "platform/linux/pulse_connection.h"

namespace parlavo::testing {

namespace {

using platform::OsResult;
using platform::linux::PulseConnection;

OsResult<std::unique_ptr<PulseConnection>> inspector() { return PulseConnection::connect("Parlavo test inspector"); }

}

OsResult<std::uint32_t> load_pulse_module(std::string const& name, std::string const& arguments)
{
    auto connection = inspector();
    if (!connection.has_value())
        return platform::os_error(connection.error());
    // libpulse also reports a failed load with this value, so the check after the run catches a
    // refusal by the server.
    std::uint32_t index = PA_INVALID_INDEX;
    auto loaded = (*connection)->run([&](pa_context* context) {
        // libpulse takes a plain function pointer, so the lambda cannot capture and gets the
        // address of index through its data argument.
        return pa_context_load_module(
            context, name.c_str(), arguments.c_str(),
            [](pa_context*, std::uint32_t loaded_index, void* data) {
                *static_cast<std::uint32_t*>(data) = loaded_index;
            },
            &index);
    });
    if (!loaded.has_value())
        return platform::os_error(loaded.error());
    if (index == PA_INVALID_INDEX)
        return platform::os_error("the server refused " + name + " " + arguments);
    return index;
}

OsResult<void> unload_pulse_module(std::uint32_t index)
{
    auto connection = inspector();
    // A module outlives the connection that loaded it, so an index from load_pulse_module is valid
    // on this new one.
    if (!connection.has_value())
        return platform::os_error(connection.error());
    return (*connection)->run_acknowledged([&](pa_context* context, pa_context_success_cb_t done, void* data) {
        return pa_context_unload_module(context, index, done, data);
    });
}

OsResult<std::string> default_pulse_source()
{
    auto connection = inspector();
    if (!connection.has_value())
        return platform::os_error(connection.error());
    std::string name;
    auto asked = (*connection)->run([&](pa_context* context) {
        return pa_context_get_server_info(
            context,
            [](pa_context*, pa_server_info const* info, void* data) {
                // The info is null when the query fails and its strings last only for the
                // callback, hence the test and the copy. Without a name the function returns an
                // empty string, not an error.
                if (info && info->default_source_name)
                    *static_cast<std::string*>(data) = info->default_source_name;
            },
            &name);
    });
    if (!asked.has_value())
        return platform::os_error(asked.error());
    return name;
}

OsResult<void> set_default_pulse_source(std::string const& name)
{
    auto connection = inspector();
    if (!connection.has_value())
        return platform::os_error(connection.error());
    return (*connection)->run_acknowledged([&](pa_context* context, pa_context_success_cb_t done, void* data) {
        return pa_context_set_default_source(context, name.c_str(), done, data);
    });
}

}
