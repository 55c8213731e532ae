#pragma once

#include <chrono>
#include <filesystem>

#include "platform/linux/atspi_accessibility.h"

// The accessibility helper program of this build, for tests that reach the real
// accessibility bus (link parlavo_test_accessibility_helper).
namespace parlavo::testing {

inline std::filesystem::path const accessibility_helper_path = PARLAVO_ACCESSIBILITY_HELPER_PATH;

// The helper's own limits as given, and the client's patience widened to match them, so that
// a slow sanitizer build on a busy machine does not make the client give up first.
inline platform::linux::AtspiTimings test_atspi_timings(platform::linux::AtspiTimings limits)
{
    limits.answer_limit = 3 * (limits.search_limit + limits.call_limit);
    limits.exit_limit = std::chrono::seconds(10);
    return limits;
}

}
