#include "shell/capability_set.h"

#include <fmt/format.h>

namespace parlavo::shell {

CapabilitySet::CapabilitySet(std::map<std::string, CommandGrant, std::less<>> allowed)
    : m_allowed(std::move(allowed))
{
}

std::string not_allowed_text(std::string_view command)
{
    return fmt::format("Command {} not allowed by ACL", command);
}

}
