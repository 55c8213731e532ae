#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shell/embedded_assets.h"

// Writes the C++ source that carries the built-in data into the program: every text and
// compressed file as a constant byte array, and a function that hands them out as
// `shell::BuiltInSources` (declared in app_config/built_in_data.h).
namespace parlavo::embed_assets {

struct BuiltInTexts {
    std::string configuration;
    std::string capability;
    std::vector<std::string> permission_manifests;
};

std::string built_in_source(BuiltInTexts const& texts, shell::EmbeddedAssetTable const& assets);

}
