#pragma once

#include <filesystem>
#include <string_view>

#include "core/store_error.h"

namespace parlavo::core {

// The application identifier; it names the data folder and the credential store entry.
inline constexpr std::string_view app_identifier = "br.com.parlavo.app";

// $XDG_DATA_HOME/br.com.parlavo.app, or ~/.local/share/br.com.parlavo.app when
// XDG_DATA_HOME is unset or not an absolute path. Not created here: the first save does it.
StoreResult<std::filesystem::path> default_data_dir();

// $HOME when it is absolute, else the password database's entry; empty when neither is known.
std::filesystem::path home_dir();

}
