/*
 * Builds the addresses, signed-in requests and HTTP clients that callers use to reach the API.
 */
#include "backend/endpoint.h"

#include "deployment/values.h"

namespace parlavo::backend {

std::string_view without_trailing_slashes(std::string_view base_url)
{
    // For "ab//" the last other character is at index 1, so 2 characters are kept; an empty or
    // all-slash base gives npos and an empty view.
    auto const last = base_url.find_last_not_of('/');
    return last == std::string_view::npos ? std::string_view{} : base_url.substr(0, last + 1);
}

std::string endpoint_url(std::string_view base_url, std::string_view path)
{
    std::string url(without_trailing_slashes(base_url));
    // No separator is inserted, so the path must bring its own leading slash.
    url += path;
    return url;
}

std::string health_url() { return endpoint_url(deployment::api_base_url(), paths::health); }

net::HttpRequest bearer_request(net::HttpMethod method, std::string url, std::string_view access_token)
{
    net::HttpRequest request(method, std::move(url));
    request.bearer_auth(access_token);
    return request;
}

net::HttpClient client_or_default(std::chrono::milliseconds timeout)
{
    auto client = net::HttpClient::create({.timeout = timeout});
    if (!client.has_value())
        return net::HttpClient::default_client();
    return std::move(client).value();
}

}
