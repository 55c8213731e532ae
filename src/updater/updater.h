#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/result.h"
#include "shell/app_configuration.h"
#include "updater/download_progress.h"
#include "updater/release_manifest.h"
#include "updater/timings.h"
#include "updater/update_url.h"

// The updater facility's work: asks the configured release manifests for a version newer
// than the running one, downloads the release of this platform and verifies its minisign
// signature before anything uses it, and answers install. Each update found is kept under a
// resource id that the page passes back to download, install and close it.
//
// Owned by the facility's handlers; every member runs on the runtime thread (the resource
// table has no lock), and a coroutine's Updater must outlive it.
namespace parlavo::updater {

using ResourceId = std::uint32_t;

struct UpdaterOptions {
    Timings timings;
    std::size_t max_manifest_bytes = 1024 * 1024;
    // Downloads are held in memory until verified, never written anywhere unverified.
    std::size_t max_download_bytes = 256 * 1024 * 1024;
    LoopbackHttp loopback_http = LoopbackHttp::Refuse;
    std::string target = std::string(current_update_target());
};

struct AvailableUpdate {
    ResourceId rid = 0;
    std::string current_version;
    std::string version;
    std::optional<std::string> date;
    std::optional<std::string> body;
};

class Updater {
public:
    Updater(shell::UpdaterSettings settings, std::string running_version, UpdaterOptions options);

    // A newer release for this platform, or none when the manifest offers nothing newer or
    // nothing for this platform. Endpoints are asked in order until one answers with a
    // valid manifest.
    boost::asio::awaitable<Result<std::optional<AvailableUpdate>>> check();
    // Downloads and verifies the update; the verified file is kept with the resource.
    boost::asio::awaitable<Result<void>> download(ResourceId rid, DownloadProgress progress);
    boost::asio::awaitable<Result<void>> download_and_install(ResourceId rid, DownloadProgress progress);
    Result<void> install(ResourceId rid);
    Result<void> close(ResourceId rid);

private:
    struct PendingUpdate {
        std::string version;
        PlatformRelease release;
        std::shared_ptr<std::string const> verified_artifact;
    };

    boost::asio::awaitable<Result<ReleaseManifest>> fetch_manifest(std::string endpoint);
    boost::asio::awaitable<Result<std::shared_ptr<std::string const>>> fetch_verified(PendingUpdate update,
                                                                                      DownloadProgress progress);
    Result<PendingUpdate*> find(ResourceId rid);

    shell::UpdaterSettings m_settings;
    std::string m_running_version;
    UpdaterOptions m_options;
    std::map<ResourceId, PendingUpdate> m_resources;
    ResourceId m_next_rid = 1;
};

}
