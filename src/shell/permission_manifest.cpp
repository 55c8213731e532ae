/*
 * Builds a manifest from JSON text in one pass that returns at the first error. Each command
 * yields an allow and a deny entry, and the default set is checked only once all those entries
 * exist.
 */
#include "shell/permission_manifest.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "shell/detail/json_fields.h"

namespace parlavo::shell {

namespace {

constexpr std::string_view core_prefix = "core:";

std::string permission_suffix(std::string_view command)
{
    std::string suffix(command);
    std::replace(suffix.begin(), suffix.end(), '_', '-');
    return suffix;
}

}

std::string PermissionManifest::facility() const
{
    // Only a leading prefix is cut; a name without it is returned whole.
    if (name.starts_with(core_prefix))
        return name.substr(core_prefix.size());
    return name;
}

Result<PermissionManifest> parse_permission_manifest(std::string_view json_text)
{
    ASSIGN_OR_RETURN(auto const document, detail::parse_object(json_text, "permission manifest"));
    detail::Fields fields(document, "permission manifest");
    RETURN_IF_ERROR(fields.only({"name", "description", "commands", "default"}));
    ASSIGN_OR_RETURN(std::string name, fields.text("name"));
    // The same document again, now labelled with the manifest's name, which had to be read first.
    detail::Fields named(document, fmt::format("permission manifest {}", name));
    ASSIGN_OR_RETURN(auto const commands, named.texts("commands"));
    ASSIGN_OR_RETURN(auto default_set, named.texts("default"));

    PermissionManifest manifest{.name = std::move(name), .permissions = {}, .default_set = std::move(default_set)};
    for (auto const& command : commands) {
        auto const suffix = permission_suffix(command);
        // emplace leaves an existing key alone and reports false. Keys use the hyphenated form, so
        // "set_title" and "set-title" collide on "allow-set-title" and count as a repeat.
        bool const added =
            manifest.permissions.emplace("allow-" + suffix, Permission{.allow = {command}, .deny = {}}).second
            && manifest.permissions.emplace("deny-" + suffix, Permission{.allow = {}, .deny = {command}}).second;
        if (!added)
            return make_error(AppError::config(
                fmt::format("permission manifest {}: command \"{}\" is listed twice", manifest.name, command)));
    }
    for (auto const& permission : manifest.default_set) {
        // A colon marks a reference to another manifest, accepted here without a lookup:
        // "core:path:default" passes, while "allow-check" must be a key above.
        bool const is_reference = permission.find(':') != std::string::npos;
        if (!is_reference && !manifest.permissions.contains(permission))
            return make_error(AppError::config(
                fmt::format("permission manifest {}: the default set names \"{}\", which it does not have",
                            manifest.name, permission)));
    }
    return manifest;
}

}
