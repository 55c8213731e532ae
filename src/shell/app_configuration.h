#pragma once

#include <string>
#include <vector>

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

}
