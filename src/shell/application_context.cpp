/*
 * Builds the ApplicationContext from the embedded texts and passes on the first error. The
 * manifests are all parsed before the capability, because its permissions are resolved against
 * them.
 */
#include "shell/application_context.h"

#include "shell/capability_resolution.h"
#include "shell/default_window_icon.h"
#include "shell/permission_manifest.h"

namespace parlavo::shell {

Result<ApplicationContext> assemble_application_context(BuiltInSources sources)
{
    ASSIGN_OR_RETURN(auto config, parse_app_configuration(sources.configuration));
    std::vector<PermissionManifest> manifests;
    for (auto const text : sources.permission_manifests) {
        ASSIGN_OR_RETURN(auto manifest, parse_permission_manifest(text));
        manifests.push_back(std::move(manifest));
    }
    ASSIGN_OR_RETURN(auto capabilities, resolve_capability(sources.capability, manifests));
    // Has to run before `config` is moved into the result below, since it reads the name and
    // version from it.
    auto package = package_info(config);
    return ApplicationContext{
        .config = std::move(config),
        .package = std::move(package),
        .capabilities = std::move(capabilities),
        .assets = std::move(sources.assets),
        .default_icon = draw_default_window_icon(),
    };
}

}
