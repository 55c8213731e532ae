/*
 * Expands a capability's permission references into a flat table of facility commands.
 * resolve_capability feeds each reference to add_permission, which finds the manifest and hands
 * the rest to add_local_permission; the two call each other when a default set refers to other
 * manifests. Both only collect into one shared Resolution, and the grants are made after the last
 * reference has been expanded.
 */
#include "shell/capability_resolution.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "shell/detail/json_fields.h"

namespace parlavo::shell {

namespace {

constexpr std::string_view default_set_name = "default";

// The state of one resolution, passed by reference through the recursion. Allowed and denied keys
// stay in separate sets until the end, so a denial holds whatever the order of the references.
// `manifests` is a view and must outlive the resolution.
struct Resolution {
    std::span<PermissionManifest const> manifests;
    std::set<std::string, std::less<>> allowed;
    std::set<std::string, std::less<>> denied;
    // References already expanded: a default set that names itself, directly or through
    // another, is expanded once.
    std::set<std::string, std::less<>> seen;
};

// The key is built from facility(), whereas references are matched against the manifest's name.
// The result has the form that CapabilitySet::admits looks up, such as "plugin:window|show".
std::string command_key(PermissionManifest const& manifest, std::string_view command)
{
    return fmt::format("plugin:{}|{}", manifest.facility(), command);
}

Result<void> add_permission(Resolution& resolution, std::string_view reference);

Result<void> add_local_permission(Resolution& resolution, PermissionManifest const& manifest,
                                  std::string_view permission)
{
    // A default set lists names of its own manifest and references to other manifests.
    if (permission.find(':') != std::string_view::npos)
        return add_permission(resolution, permission);
    // "default" is not looked up among the permissions: it stands for the members of the default
    // set, and a member without a colon is resolved in this same manifest.
    if (permission == default_set_name) {
        for (auto const& member : manifest.default_set)
            RETURN_IF_ERROR(add_local_permission(resolution, manifest, member));
        return {};
    }
    auto const found = manifest.permissions.find(permission);
    if (found == manifest.permissions.end())
        return make_error(AppError::config(
            fmt::format("capability: the facility {} has no permission \"{}\"", manifest.name, permission)));
    for (auto const& command : found->second.allow)
        resolution.allowed.insert(command_key(manifest, command));
    for (auto const& command : found->second.deny)
        resolution.denied.insert(command_key(manifest, command));
    return {};
}

// `reference` is "facility:permission", where the facility may itself hold a ":"
// ("core:window:default").
Result<void> add_permission(Resolution& resolution, std::string_view reference)
{
    // The reference is marked before it is expanded, which is what ends a cycle: if the default
    // sets of two manifests name each other, the second arrival at the first one returns here as a
    // success.
    if (!resolution.seen.insert(std::string(reference)).second)
        return {};
    // Splits at the last colon: "core:window:default" splits at 11 into "core:window" and
    // "default". What follows holds no colon, so add_local_permission cannot send it straight back
    // here.
    auto const split = reference.rfind(':');
    if (split == std::string_view::npos)
        return make_error(AppError::config(
            fmt::format("capability: permission \"{}\" names no facility (\"facility:permission\")", reference)));
    auto const facility = reference.substr(0, split);
    auto const manifest = std::find_if(resolution.manifests.begin(), resolution.manifests.end(),
                                       [&](PermissionManifest const& m) { return m.name == facility; });
    if (manifest == resolution.manifests.end())
        return make_error(
            AppError::config(fmt::format("capability: permission \"{}\" names an unknown facility", reference)));
    return add_local_permission(resolution, *manifest, reference.substr(split + 1));
}

}

Result<CapabilitySet> resolve_capability(std::string_view capability_json,
                                         std::span<PermissionManifest const> manifests)
{
    ASSIGN_OR_RETURN(auto const document, detail::parse_object(capability_json, "capability"));
    detail::Fields fields(document, "capability");
    RETURN_IF_ERROR(fields.only({"identifier", "description", "windows", "local", "permissions"}));
    ASSIGN_OR_RETURN(auto windows, fields.texts("windows"));
    ASSIGN_OR_RETURN(bool const local, fields.flag("local"));
    ASSIGN_OR_RETURN(auto const permissions, fields.texts("permissions"));
    // The shell serves only its own pages and has no rule for a remote origin; a capability
    // that does not say so would grant facility commands to pages nobody vetted.
    if (!local)
        return make_error(AppError::config("capability: \"local\" must be true: remote pages are never granted"));

    Resolution resolution{.manifests = manifests, .allowed = {}, .denied = {}, .seen = {}};
    for (auto const& permission : permissions)
        RETURN_IF_ERROR(add_permission(resolution, permission));

    // unique removes only neighbouring duplicates, so the patterns are sorted first.
    std::sort(windows.begin(), windows.end());
    windows.erase(std::unique(windows.begin(), windows.end()), windows.end());
    std::map<std::string, CommandGrant, std::less<>> table;
    // If one permission allows a command and another denies it, the command gets no entry, and
    // admits refuses what has no entry.
    for (auto const& command : resolution.allowed) {
        if (!resolution.denied.contains(command))
            table.emplace(command, CommandGrant{.windows = windows, .local_pages_only = true});
    }
    return CapabilitySet::create(std::move(table));
}

}
