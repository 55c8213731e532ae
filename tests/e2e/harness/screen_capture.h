#pragma once

#include <filesystem>

#include "core/result.h"

// A picture of the whole test screen, for a failure message: what the user would have seen
// when a wait on the page or the target gave up.
namespace parlavo::e2e {

// Saves the X server's screen as a PNG file at `path`.
Result<void> save_screen(std::filesystem::path const& path);

// Saves the screen as `<name>.png` in the e2e output folder of the build; the saved file's
// path, or why there is none, for a failure message.
std::string save_screen_for_failure(std::string const& name);

}
