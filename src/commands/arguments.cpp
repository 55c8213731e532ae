/*
 * Looks up stored page arguments by key for the command bodies.
 */
#include "commands/arguments.h"

namespace parlavo::commands {

// The key must be one the reader stored; there is no fallback.
nlohmann::json const& Arguments::value(std::string_view key) const { return m_values.find(key)->second; }

std::string const& Arguments::text(std::string_view key) const { return value(key).get_ref<std::string const&>(); }

}
