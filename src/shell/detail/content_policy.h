#pragma once

#include <span>
#include <string>
#include <string_view>

// The content security policy a page is served with: the configured policy with the page's
// script hashes added, so that exactly the scripts the build saw may run. Pure function; any
// thread.
namespace parlavo::shell::detail {

// With at least one hash, "script-src" is created when the policy has none, gets "'self'"
// first when it lacks it, and gets the hashes appended in order. The other directives keep
// their sources. The result is written as directives joined by "; ", each its name and
// sources separated by single spaces.
std::string policy_with_script_hashes(std::string_view policy, std::span<std::string const> hashes);

}
