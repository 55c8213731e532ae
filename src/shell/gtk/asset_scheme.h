#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "shell/embedded_assets.h"

// The program's own origin: the embedded web files served to the web views under a URI scheme
// of our own, each page with its content security policy. Our pages are told apart from any
// other page by this origin alone, so the bridge and the navigation rules ask is_own_origin.
//
// The scheme is not "parlavo", which belongs to the links the desktop hands to the program.
namespace parlavo::shell::gtk {

inline constexpr std::string_view asset_scheme = "parlavo-ui";

// The address of the embedded file `path` ("index.html" or "/index.html").
std::string own_page_url(std::string_view path);
// Whether `uri` is a page of our own origin (scheme and host both ours).
bool is_own_origin(std::string_view uri);

// Serves `assets` under the scheme in every web view of `context`, pages with `policy` (plus
// their script hashes). `assets` must outlive the context. Call before the context's first
// web view exists; UI thread.
void register_asset_scheme(WebKitWebContext* context, EmbeddedAssetTable const& assets,
                           std::optional<std::string> policy);

}
