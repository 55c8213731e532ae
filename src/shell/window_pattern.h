#pragma once

#include <string_view>

#include "core/result.h"

// Window label patterns of the capability set: shell-style globs, where "*" matches any run
// of characters, "?" any one character, "[abc]", "[a-z]" and "[!abc]" one character of (or
// not of) a set, and every other character itself. Pure functions; any thread.
namespace parlavo::shell {

// Fails with a Config error naming the pattern when it does not compile (a "[" that is never
// closed).
Result<void> check_window_pattern(std::string_view pattern);

// Whether `label` as a whole matches `pattern`; a pattern that does not compile matches
// nothing.
bool window_pattern_matches(std::string_view pattern, std::string_view label);

}
