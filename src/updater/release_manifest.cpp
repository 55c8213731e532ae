/*
 * Reads a release manifest from JSON and keeps just the download of the target asked for. The
 * version and the "platforms" object are required, while a target without an entry still gives a
 * valid manifest with no release. The address and signature are only checked to be non-empty texts
 * here; the updater examines them further before it downloads.
 */
#include "updater/release_manifest.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace parlavo::updater {
namespace {

AppError manifest_error(std::string_view why)
{
    return core::OtherError{fmt::format("The update manifest is invalid: {}", why), {}};
}

// A member that must be a string when present.
Result<std::optional<std::string>> optional_text(nlohmann::json const& object, char const* key)
{
    // A missing member and an explicit null both count as absent; a value of another type is an
    // error.
    auto const found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::optional<std::string>{};
    if (!found->is_string())
        return make_error(manifest_error(fmt::format("\"{}\" is not a text", key)));
    return std::optional<std::string>(found->get<std::string>());
}

Result<std::string> required_text(nlohmann::json const& object, char const* key, std::string_view where)
{
    ASSIGN_OR_RETURN(auto text, optional_text(object, key));
    // An empty text is refused like a missing one, so callers never receive an empty string.
    if (!text || text->empty())
        return make_error(manifest_error(fmt::format("{} has no \"{}\"", where, key)));
    return std::move(*text);
}

}

// Chosen at compile time by architecture; it must equal a key under "platforms" exactly.
std::string_view current_update_target()
{
#if defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#elif defined(__i386__)
    return "linux-i686";
#elif defined(__arm__)
    return "linux-armv7";
#else
#error "no update target for this architecture"
#endif
}

Result<ReleaseManifest> parse_release_manifest(std::string_view text, std::string_view target)
{
    // With exceptions off, bad JSON comes back as a discarded value, which has to be tested before
    // anything else.
    auto const json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded())
        return make_error(manifest_error("it is not JSON"));
    if (!json.is_object())
        return make_error(manifest_error("it is not a JSON object"));

    ReleaseManifest manifest;
    ASSIGN_OR_RETURN(manifest.version_text, required_text(json, "version", "the manifest"));
    auto const version = SemanticVersion::parse(manifest.version_text);
    if (!version)
        return make_error(manifest_error(fmt::format("\"{}\" is not a semantic version", manifest.version_text)));
    manifest.version = *version;
    ASSIGN_OR_RETURN(manifest.notes, optional_text(json, "notes"));
    ASSIGN_OR_RETURN(manifest.pub_date, optional_text(json, "pub_date"));

    auto const platforms = json.find("platforms");
    if (platforms == json.end() || !platforms->is_object())
        return make_error(manifest_error("it has no \"platforms\" object"));
    auto const entry = platforms->find(std::string(target));
    // No entry is a normal answer: `release` stays empty, which the caller can tell from a broken
    // manifest.
    if (entry == platforms->end())
        return manifest;
    if (!entry->is_object())
        return make_error(manifest_error(fmt::format("the \"{}\" entry is not an object", target)));
    // Used in errors such as: the "linux-x86_64" entry has no "url".
    auto const where = fmt::format("the \"{}\" entry", target);
    PlatformRelease release;
    ASSIGN_OR_RETURN(release.url, required_text(*entry, "url", where));
    ASSIGN_OR_RETURN(release.signature, required_text(*entry, "signature", where));
    manifest.release = std::move(release);
    return manifest;
}

}
