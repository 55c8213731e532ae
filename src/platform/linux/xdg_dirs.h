#pragma once

#include <filesystem>

#include "core/result.h"

// The XDG base folders of the user's session. A variable holding a relative path is invalid
// and ignored, as the XDG base directory rules say.
namespace parlavo::platform::linux {

// $XDG_CONFIG_HOME, else ~/.config.
Result<std::filesystem::path> xdg_config_home();
// $XDG_DATA_HOME, else ~/.local/share.
Result<std::filesystem::path> xdg_data_home();
// $XDG_RUNTIME_DIR, with no fallback: it is the one folder that only this user can reach, and
// a shared folder such as /tmp would let another user take its place.
Result<std::filesystem::path> xdg_runtime_dir();

}
