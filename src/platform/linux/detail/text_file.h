#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

// Small configuration files that the desktop reads: read whole, replaced atomically.
namespace parlavo::platform::linux::detail {

// The file's text, nullopt when there is no such file. Any other failure is an error, so that
// a file that exists but cannot be read is never taken for an empty one and overwritten.
Result<std::optional<std::string>> read_text_file(std::filesystem::path const& path);

// Writes `contents` through a temporary file and a rename, creating missing folders; a file
// that already holds exactly this text is left untouched. A symbolic link (a user's dotfile
// manager keeps such links) is followed, so that the link stays and its target changes.
Result<void> replace_text_file(std::filesystem::path const& path, std::string_view contents);

}
