#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "shell/window_spec.h"

// The program's built-in configuration, compiled in from app_config/ (never read from disk
// at run time): its identity, the windows the shell creates by itself, the content security
// policy of its pages, and the settings of the updater and deep-link facilities.
namespace parlavo::shell {

struct UpdaterSettings {
    // The release manifests to ask, in order.
    std::vector<std::string> endpoints;
    // The minisign public-key file, base64-encoded, that release signatures are checked with.
    std::string pubkey;
    // How the downloaded installer runs on Windows ("passive": with its progress, asking
    // nothing).
    std::string windows_install_mode;
};

struct AppConfiguration {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string dev_url;
    // The web build's output folder, relative to app_config/.
    std::string frontend_dist;
    std::vector<WindowSpec> windows;
    // The policy of every page served, before the per-page script hashes are added.
    std::string content_security_policy;
    bool global_api = true;
    std::vector<std::string> bundle_icons;
    UpdaterSettings updater;
    std::vector<std::string> deep_link_schemes;
};

struct PackageInfo {
    std::string name;
    std::string version;
    std::string authors;
    std::string description;
    std::string package_name;
};

// The configuration file app_config/app.json, with the deployment values the build put in.
// Fails with a Config error naming the value when one does not parse: the version as a
// semantic version, the development URL, a window entry, or any value of the wrong type.
Result<AppConfiguration> parse_app_configuration(std::string_view json_text);

// The package information that goes with `config` (its name and version).
PackageInfo package_info(AppConfiguration const& config);

// major.minor.patch, with optional "-pre.release" and "+build" parts.
bool is_semantic_version(std::string_view text);

}
