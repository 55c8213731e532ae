#pragma once

#include <cstdint>
#include <vector>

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

}
