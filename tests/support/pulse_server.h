#pragma once

#include <cstdint>
#include <string>

#include "platform/os_result.h"

// Changes to the test environment's private sound server (scripts/test-env), each over a
// short-lived connection of its own: modules that add and remove devices, and the default
// input. Any thread may call, except a libpulse loop thread.
namespace parlavo::testing {

// Loads module `name` with `arguments`; its index on the server.
platform::OsResult<std::uint32_t> load_pulse_module(std::string const& name, std::string const& arguments);
platform::OsResult<void> unload_pulse_module(std::uint32_t index);

platform::OsResult<std::string> default_pulse_source();
platform::OsResult<void> set_default_pulse_source(std::string const& name);

}
