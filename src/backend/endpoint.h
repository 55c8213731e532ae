#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "net/http_client.h"
#include "net/http_request.h"

// Where requests to the maker's API go and how they are authenticated, written once for
// every caller: the API base as configured loses its trailing "/" characters before a path
// is appended, a signed-in request carries the session's access token as a Bearer
// credential and nothing else, and each caller's client has its own time limit. Analytics
// is the one caller that keeps its base as chosen (it appends the path itself).
// Pure functions; any thread.
namespace parlavo::backend {

namespace paths {
inline constexpr std::string_view credentials = "/v1/credentials";
inline constexpr std::string_view settings = "/v1/settings";
inline constexpr std::string_view report_session = "/v1/report-session";
inline constexpr std::string_view health = "/health";
// Followed by the poll identifier.
inline constexpr std::string_view auth_poll = "/v1/auth/poll/";
inline constexpr std::string_view events = "/v1/events";
inline constexpr std::string_view anonymous_events = "/v1/events/anonymous";
}

// "https://api.example//" -> "https://api.example".
std::string_view without_trailing_slashes(std::string_view base_url);

// The base without its trailing "/" characters, followed by `path`.
std::string endpoint_url(std::string_view base_url, std::string_view path);

// The health check of the built-in API host; a configured proxy never takes its place.
std::string health_url();

// A request to `url` with "Authorization: Bearer {access_token}".
net::HttpRequest bearer_request(net::HttpMethod method, std::string url, std::string_view access_token);

// A client with the time limit `timeout`; when it cannot be built, one with default settings
// instead, silently: a request then fails (or succeeds) on its own.
net::HttpClient client_or_default(std::chrono::milliseconds timeout);

}
