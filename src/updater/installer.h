#pragma once

#include <string_view>

#include "core/result.h"

// Hands a downloaded and verified update to the operating system's installer. Each platform
// has its own file beside this one. Runs on the runtime thread.
namespace parlavo::updater {

Result<void> install_update(std::string_view verified_artifact);

}
