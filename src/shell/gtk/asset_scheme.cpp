/*
 * Serves the program's embedded files to web views and decides which addresses belong to its own
 * origin. Registration hands the web context a heap-allocated state holding the asset table's
 * address and the policy, and WebKit passes that state back with each request. The handler checks
 * the origin, then looks up the path, and finishes the request on every route, with a 200 response
 * or an error.
 */
#include "shell/gtk/asset_scheme.h"

#include <fmt/format.h>
#include <libsoup/soup.h>

#include "devlog/log.h"

namespace parlavo::shell::gtk {

namespace {

constexpr std::string_view asset_scheme_log_target = "parlavo_lib::shell::assets";
constexpr std::string_view own_host = "localhost";

// One per registration. The web context owns it and deletes it through the destroy callback; the
// table is only borrowed.
struct SchemeState {
    EmbeddedAssetTable const* assets;
    std::optional<std::string> policy;
};

void fail_request(WebKitURISchemeRequest* request, std::string const& message)
{
    // WebKit does not take over the error, so it is freed here once the request is finished.
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void serve_request(WebKitURISchemeRequest* request, gpointer user_data)
{
    auto const& state = *static_cast<SchemeState const*>(user_data);
    char const* uri = webkit_uri_scheme_request_get_uri(request);
    if (!is_own_origin(uri)) {
        fail_request(request, fmt::format("{} is not served", uri));
        return;
    }
    char const* path = webkit_uri_scheme_request_get_path(request);
    auto served = state.assets->serve(path ? path : "", state.policy);
    if (!served) {
        PARLAVO_LOG(devlog::Level::Warn, asset_scheme_log_target, "Asset not found: {}", path ? path : "");
        fail_request(request, fmt::format("asset not found: {}", path ? path : ""));
        return;
    }

    // Copies the body: WebKit may read the stream after this function has returned and `served` is
    // gone.
    GBytes* body = g_bytes_new(served->body.data(), served->body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(served->body.size()));
    webkit_uri_scheme_response_set_content_type(response, served->content_type.c_str());
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    if (served->content_security_policy) {
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Security-Policy", served->content_security_policy->c_str());
        // Takes ownership of the headers, so they are not released below, unlike the response,
        // stream and bytes.
        webkit_uri_scheme_response_set_http_headers(response, headers);
    }
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(body);
}

}

std::string own_page_url(std::string_view path)
{
    if (path.starts_with('/'))
        path.remove_prefix(1);
    return fmt::format("{}://{}/{}", asset_scheme, own_host, path);
}

bool is_own_origin(std::string_view uri)
{
    // The host must end at the first "/": "parlavo-ui://localhost.example/" and
    // "parlavo-ui://localhost:80/" are other origins.
    auto const prefix = fmt::format("{}://{}/", asset_scheme, own_host);
    return uri.starts_with(prefix) || uri == std::string_view(prefix).substr(0, prefix.size() - 1);
}

void register_asset_scheme(WebKitWebContext* context, EmbeddedAssetTable const& assets,
                           std::optional<std::string> policy)
{
    auto* state = new SchemeState{&assets, std::move(policy)};
    std::string const scheme(asset_scheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), &serve_request, state,
                                           [](gpointer data) { delete static_cast<SchemeState*>(data); });
    // Secure, so that the pages count as a secure context; CORS-enabled, so that module
    // scripts (always fetched in CORS mode) load from it.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}
