#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "updater/semantic_version.h"

// The release manifest the update endpoints serve:
//
//   {"version": "0.1.48", "notes": "...", "pub_date": "2026-12-01T10:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<base64>"}, ...}}
//
// Only the entry of the platform this program runs on is read, so a malformed entry for
// another platform does not stop this one from updating. Pure functions; any thread.
namespace parlavo::updater {

// What one platform downloads: the artifact's address and its minisign signature file,
// base64-encoded.
struct PlatformRelease {
    std::string url;
    std::string signature;
};

struct ReleaseManifest {
    SemanticVersion version;
    // The version as the manifest writes it, shown to the user.
    std::string version_text;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    // None when the manifest has no entry for the platform asked about.
    std::optional<PlatformRelease> release;
};

// The platform key of this build: "linux-x86_64", "linux-aarch64", ...
std::string_view current_update_target();

Result<ReleaseManifest> parse_release_manifest(std::string_view text, std::string_view target);

}
