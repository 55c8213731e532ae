/*
 * Finds, downloads and installs updates, with a table of resource ids linking the steps. check()
 * takes the first valid manifest and records a newer release under a fresh id; download() stores
 * the verified file there for install(), while download_and_install() passes it straight on. Both
 * downloads go through fetch_verified, which hands out bytes only after their signature matched.
 * Coroutines may interleave at each co_await, so table entries are looked up again after one.
 */
#include "updater/updater.h"

#include <fmt/format.h>

#include "devlog/log.h"
#include "updater/bounded_fetch.h"
#include "updater/installer.h"
#include "updater/minisign.h"

namespace parlavo::updater {
namespace {

constexpr std::string_view updater_log_target = "parlavo_lib::updater";

AppError with_prefix(std::string_view prefix, AppError const& error)
{
    return core::OtherError{fmt::format("{}: {}", prefix, error.to_string()), {}};
}

}

Updater::Updater(shell::UpdaterSettings settings, std::string running_version, UpdaterOptions options)
    : m_settings(std::move(settings))
    , m_running_version(std::move(running_version))
    , m_options(std::move(options))
{
}

boost::asio::awaitable<Result<std::optional<AvailableUpdate>>> Updater::check()
{
    auto const running = SemanticVersion::parse(m_running_version);
    if (!running)
        co_return make_error(core::OtherError{
            fmt::format("Update check failed: the running version \"{}\" is not a semantic version", m_running_version),
            {}});
    if (m_settings.endpoints.empty())
        co_return make_error(core::OtherError{"Update check failed: no update endpoint is configured", {}});

    std::optional<ReleaseManifest> manifest;
    // Holds the failure of the endpoint tried last, which is the one returned if none succeeds;
    // each failure is also logged.
    AppError last_error = core::OtherError{};
    // The first valid manifest ends the search, even if it offers nothing newer; later endpoints
    // are fallbacks and are not compared with it.
    for (auto const& endpoint : m_settings.endpoints) {
        auto fetched = co_await fetch_manifest(endpoint);
        if (fetched.has_value()) {
            manifest = std::move(*fetched);
            break;
        }
        PLOG_WARN(updater_log_target, "{}", fetched.error());
        last_error = std::move(fetched).error();
    }
    if (!manifest)
        co_return make_error(std::move(last_error));

    // Equal and older versions count as no update, so a manifest that falls back never causes a
    // downgrade.
    if (manifest->version <= *running) {
        PLOG_INFO(updater_log_target, "No update: the manifest offers {}, running {}", manifest->version_text,
                  m_running_version);
        co_return std::optional<AvailableUpdate>{};
    }
    if (!manifest->release) {
        PLOG_INFO(updater_log_target, "No update: version {} has no release for {}", manifest->version_text,
                  m_options.target);
        co_return std::optional<AvailableUpdate>{};
    }

    // Each successful find gets its own id, even for a version found before, and the entry stays
    // until close().
    auto const rid = m_next_rid++;
    // The null artifact marks the update as not downloaded, which install() tests.
    m_resources[rid] = PendingUpdate{manifest->version_text, *manifest->release, nullptr};
    PLOG_INFO(updater_log_target, "Update available: {} (running {})", manifest->version_text, m_running_version);
    co_return AvailableUpdate{
        .rid = rid,
        .current_version = m_running_version,
        .version = manifest->version_text,
        .date = manifest->pub_date,
        .body = manifest->notes,
    };
}

// Takes the endpoint by value so that the coroutine owns it across its suspensions.
boost::asio::awaitable<Result<ReleaseManifest>> Updater::fetch_manifest(std::string endpoint)
{
    CO_RETURN_IF_ERROR(check_update_url(endpoint, "The update endpoint", m_options.loopback_http));
    auto text = co_await fetch_bounded(endpoint, {m_options.timings.manifest_timeout, m_options.max_manifest_bytes});
    if (!text.has_value())
        co_return make_error(with_prefix("Update check failed", text.error()));
    auto manifest = parse_release_manifest(*text, m_options.target);
    if (!manifest.has_value())
        co_return make_error(with_prefix(fmt::format("Update check failed at {}", endpoint), manifest.error()));
    co_return manifest;
}

boost::asio::awaitable<Result<void>> Updater::download(ResourceId rid, DownloadProgress progress)
{
    // `pending` is valid only up to the co_await below: close() may erase the entry meanwhile.
    // fetch_verified therefore takes its own copy of the update.
    CO_ASSIGN_OR_RETURN(auto* pending, find(rid));
    auto verified = co_await fetch_verified(*pending, std::move(progress));
    CO_RETURN_IF_ERROR(verified);
    // The page may have closed the resource while the download ran.
    if (auto found = m_resources.find(rid); found != m_resources.end())
        found->second.verified_artifact = std::move(*verified);
    co_return Result<void>{};
}

// Leaves the table entry as it was: the file goes to the installer without being stored, so a
// later install() with this id still needs a download() first.
boost::asio::awaitable<Result<void>> Updater::download_and_install(ResourceId rid, DownloadProgress progress)
{
    CO_ASSIGN_OR_RETURN(auto* pending, find(rid));
    auto verified = co_await fetch_verified(*pending, std::move(progress));
    CO_RETURN_IF_ERROR(verified);
    co_return install_update(**verified);
}

Result<void> Updater::install(ResourceId rid)
{
    ASSIGN_OR_RETURN(auto* pending, find(rid));
    if (!pending->verified_artifact)
        return make_error(core::OtherError{"The update has not been downloaded yet", {}});
    return install_update(*pending->verified_artifact);
}

// Also drops the table's hold on a downloaded file. Closing the same id twice fails the second
// time.
Result<void> Updater::close(ResourceId rid)
{
    if (m_resources.erase(rid) == 0)
        return make_error(core::OtherError{fmt::format("Resource id {} is invalid", rid), {}});
    return {};
}

// The pointer stays good while other entries are added, as std::map does not move its elements,
// but not after this entry is erased.
Result<Updater::PendingUpdate*> Updater::find(ResourceId rid)
{
    auto found = m_resources.find(rid);
    if (found == m_resources.end())
        return make_error(core::OtherError{fmt::format("Resource id {} is invalid", rid), {}});
    return &found->second;
}

boost::asio::awaitable<Result<std::shared_ptr<std::string const>>> Updater::fetch_verified(PendingUpdate update,
                                                                                           DownloadProgress progress)
{
    // Everything that can be checked before the download is, so that a bad release costs no
    // bandwidth.
    CO_ASSIGN_OR_RETURN(auto const key, parse_minisign_public_key(m_settings.pubkey));
    // Parsing now catches a malformed signature early; whether it matches can only be known once
    // the file is here.
    CO_ASSIGN_OR_RETURN(auto const signature, parse_minisign_signature(update.release.signature));
    CO_RETURN_IF_ERROR(check_update_url(update.release.url, "The update's download address", m_options.loopback_http));

    PLOG_INFO(updater_log_target, "Downloading update {}", update.version);
    // The callbacks hold their own copies of `progress`, leaving the original for the finished
    // report below.
    FetchProgress reports{
        .started = [progress](std::optional<std::uint64_t> length) mutable { progress.started(length); },
        .received = [progress](std::size_t length) mutable { progress.received(length); },
    };
    auto artifact = co_await fetch_bounded(
        update.release.url, {m_options.timings.download_timeout, m_options.max_download_bytes}, std::move(reports));
    if (!artifact.has_value())
        co_return make_error(with_prefix("Update download failed", artifact.error()));

    // On a mismatch the bytes are dropped when the coroutine ends and the page gets no finished
    // report, only the error.
    if (auto verified = verify_minisign(key, signature, *artifact); !verified.has_value()) {
        PLOG_WARN(updater_log_target, "Update {} refused: {}", update.version, verified.error());
        co_return make_error(std::move(verified).error());
    }
    PLOG_INFO(updater_log_target, "Update {} downloaded and verified ({} bytes)", update.version, artifact->size());
    progress.finished();
    // Moved into shared, constant storage so that keeping the file with the resource does not copy
    // it.
    co_return std::make_shared<std::string const>(std::move(*artifact));
}

}
