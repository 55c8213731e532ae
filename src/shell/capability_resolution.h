#pragma once

#include <span>
#include <string_view>

#include "core/result.h"
#include "shell/capability_set.h"
#include "shell/permission_manifest.h"

// Resolves the capability under app_config/capabilities/ against the facilities' permission
// manifests into the table the shell consults on every facility call. Runs once, when the
// application context is built (and at build time, so that a broken capability fails the
// build first). Pure function; any thread.
namespace parlavo::shell {

// The capability file: {"identifier", "description", "windows": [label patterns],
// "local": true, "permissions": ["facility:permission" or "facility:default"]}. Every
// command a listed permission allows (a default set expands to its members, which may name
// other manifests' sets) becomes an entry "plugin:{facility}|{command}" granted to the
// capability's windows; a command a listed permission denies is left out whatever allows it.
// Fails with a Config error on an unknown facility or permission, a pattern that does not
// compile, or a capability that would admit remote pages.
Result<CapabilitySet> resolve_capability(std::string_view capability_json,
                                         std::span<PermissionManifest const> manifests);

}
