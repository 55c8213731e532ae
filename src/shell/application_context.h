#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "shell/app_configuration.h"
#include "shell/capability_set.h"
#include "shell/embedded_assets.h"

// Everything built into the program that the shell is built from: the configuration, the
// package information, the capability set, the web files and the default window icon.
namespace parlavo::shell {

struct WindowIcon {
    int width = 0;
    int height = 0;
    // 8-bit RGBA, rows top to bottom.
    std::vector<std::uint8_t> rgba;
};

struct ApplicationContext {
    AppConfiguration config;
    PackageInfo package;
    CapabilitySet capabilities;
    EmbeddedAssetTable assets;
    WindowIcon default_icon;
};

// The built-in data as the build embeds it, before it is read: the configuration file (with
// its deployment values in), the capability, the facilities' permission manifests and the
// web files.
struct BuiltInSources {
    std::string_view configuration;
    std::string_view capability;
    std::vector<std::string_view> permission_manifests;
    EmbeddedAssetTable assets;
};

// Reads and checks the built-in data into the context the shell is built from, with the
// default window icon. Fails with a Config error naming the first value that does not parse.
Result<ApplicationContext> assemble_application_context(BuiltInSources sources);

}
