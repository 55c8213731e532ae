#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

// What a shell facility lets a capability grant: for each of its commands an "allow-" and a
// "deny-" permission (the command's name with hyphens for underscores), and a default set.
// Manifests are built-in data under app_config/permissions/, read when the application
// context is built. Pure data and functions; any thread.
namespace parlavo::shell {

struct Permission {
    std::vector<std::string> allow;
    std::vector<std::string> deny;
};

struct PermissionManifest {
    // "core:window", "updater": the prefix of its permissions in a capability
    // ("core:window:default", "updater:allow-check").
    std::string name;
    std::map<std::string, Permission, std::less<>> permissions;
    // Names of this manifest's permissions, or references to another manifest's
    // ("core:path:default").
    std::vector<std::string> default_set;

    // The facility as command names carry it: "window" for "core:window", the name itself for
    // the others; a command is "plugin:" + facility + "|" + command.
    std::string facility() const;
};

// The manifest file: {"name", "description" (optional), "commands": [command names],
// "default": [permission names or references]}. Fails with a Config error on a missing or
// mistyped key, a repeated command, or a default-set name that the manifest does not have.
Result<PermissionManifest> parse_permission_manifest(std::string_view json_text);

}
