/*
 * Uploads the settings payload to the backend and fetches the server's copy, over the same
 * endpoint with the same kind of bearer request. The two differ in how failures surface: a push
 * logs them and returns nothing, as its caller may be gone, while a fetch logs nothing and returns
 * an error for its caller to judge.
 */
#include "config/sync.h"

#include "backend/endpoint.h"
#include "devlog/log.h"
#include "net/http_client.h"

namespace parlavo::config {
namespace {

namespace asio = boost::asio;

constexpr std::string_view log_target = "parlavo_lib::config::sync";

}

// The texts and the record are taken by value, so that the coroutine frame owns them and a
// detached push can outlive its caller's variables.
asio::awaitable<void> push_settings(std::string base_url, std::string access_token, settings::AppSettings settings,
                                    std::chrono::milliseconds request_timeout)
{
    auto body = nlohmann::json::object();
    // The payload sits one level down, under "settings", not at the top of the body.
    body["settings"] = build_settings_payload(settings);
    auto client = net::HttpClient::create({.timeout = request_timeout});
    if (!client.has_value()) {
        PLOG_WARN(log_target, "Failed to build HTTP client for settings push: {}", client.error());
        co_return;
    }
    auto request = backend::bearer_request(net::HttpMethod::Put,
                                           backend::endpoint_url(base_url, backend::paths::settings), access_token);
    request.json_body(body);
    auto const response = co_await client->send(std::move(request));
    // No answer and an error status are logged apart; neither is retried here.
    if (!response.has_value())
        PLOG_WARN(log_target, "Failed to push settings to remote: {}", response.error());
    else if (!response->is_success())
        PLOG_WARN(log_target, "Failed to push settings to remote: status {}", response->status_text());
    else
        PLOG_DEBUG(log_target, "Settings pushed to remote");
}

asio::awaitable<Result<backend::SettingsResponse>> fetch_remote_settings(std::string base_url, std::string access_token,
                                                                         std::chrono::milliseconds request_timeout)
{
    auto const client = backend::client_or_default(request_timeout);
    auto request = backend::bearer_request(net::HttpMethod::Get,
                                           backend::endpoint_url(base_url, backend::paths::settings), access_token);
    auto const response = co_await client.send(std::move(request));
    if (!response.has_value())
        co_return make_error(AppError::config(fmt::format("Failed to fetch remote settings: {}", response.error())));
    // The pull in settings_pull.cpp recognises this case by the message's beginning, up to and
    // including "status ", and warns only then. Rewording it here alone would silence that
    // warning.
    if (!response->is_success()) {
        co_return make_error(
            AppError::config(fmt::format("Failed to fetch remote settings: status {}", response->status_text())));
    }
    // A success status is not enough: a body that does not read as a SettingsResponse is returned
    // as an error too.
    auto reply = backend::read_reply<backend::SettingsResponse>(*response);
    if (!reply.has_value())
        co_return make_error(
            AppError::config(fmt::format("Failed to parse remote settings: {}", reply.error().text())));
    co_return std::move(reply).value();
}

}
