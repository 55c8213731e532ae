/*
 * Profile, usage and support commands, each a single authenticated round trip to the backend.
 * signed_in_request turns the session and the settings into a request, or into an error that ends
 * the command before anything is sent. Commands with a payload then add a JSON body, send delivers
 * the request, and json_answer or null_answer turns the response into the command's result. A
 * failure after sending becomes a config error that starts with a text chosen by the command.
 */
#include <fmt/format.h>

#include "auth/manager.h"
#include "backend/endpoint.h"
#include "commands/command_bodies.h"
#include "commands/command_context.h"
#include "commands/command_support.h"
#include "net/http_client.h"

namespace parlavo::commands {

namespace {

// A request of the signed-in user to the maker's API, with the session's token. The
// commands neither retry nor refresh: a refused token comes back as the backend's answer.
runtime::asio::awaitable<Result<net::HttpRequest>> signed_in_request(CommandContext& context, net::HttpMethod method,
                                                                     std::string_view path)
{
    // Checked first, so that a signed-out user gets this error before the token or the settings
    // are read.
    if (!co_await context.auth->is_authenticated())
        co_return make_error(AppError::config("Not signed in"));
    auto const token = co_await context.auth->access_token();
    auto const settings = co_await load_settings_async(context);
    co_return backend::bearer_request(method, backend::endpoint_url(api_base(context, settings), path), token);
}

runtime::asio::awaitable<net::HttpResult<net::HttpResponse>> send(CommandContext const& context,
                                                                  net::HttpRequest request)
{
    // The request is moved into the client, so another attempt would have to build a new one.
    co_return co_await backend::client_or_default(context.backend_request_timeout).send(std::move(request));
}

AppError config_error(std::string_view prefix, std::string_view text)
{
    return AppError::config(fmt::format("{}{}", prefix, text));
}

// The backend's JSON answer unchanged, or the command's failure texts.
struct JsonAnswerTexts {
    // Used when no HTTP response arrived; the client's error text follows.
    std::string_view no_answer;
    // Used for a non-success status; the body follows, so a 403 with the body "blocked" gives
    // "Profile fetch failed: blocked".
    std::string_view refused;
    // Used when a success status came with a body that does not read as JSON.
    std::string_view unreadable;
};

Result<nlohmann::json> json_answer(net::HttpResult<net::HttpResponse> const& response, JsonAnswerTexts texts)
{
    // The response may be dereferenced only after this check. The status is tested before the body
    // is parsed, so that an HTML error page counts as refused and not as unreadable.
    if (!response.has_value())
        return make_error(config_error(texts.no_answer, response.error().text()));
    if (!response->is_success())
        return make_error(config_error(texts.refused, response->text()));
    auto value = response->json();
    if (!value.has_value())
        return make_error(config_error(texts.unreadable, value.error().text()));
    return std::move(value).value();
}

// Null for a success status; otherwise `prefix` with the client's error or the body.
Result<nlohmann::json> null_answer(net::HttpResult<net::HttpResponse> const& response, std::string_view prefix)
{
    // No answer and a refusal share one prefix here; the body of a success is ignored.
    if (!response.has_value())
        return make_error(config_error(prefix, response.error().text()));
    if (!response->is_success())
        return make_error(config_error(prefix, response->text()));
    return nlohmann::json(nullptr);
}

}

Task get_profile(CommandContext& context, Arguments)
{
    CO_ASSIGN_OR_RETURN(auto request, co_await signed_in_request(context, net::HttpMethod::Get, "/v1/profile"));
    auto const response = co_await send(context, std::move(request));
    co_return json_answer(response,
                          {"Profile request failed: ", "Profile fetch failed: ", "Failed to parse profile: "});
}

Task update_profile(CommandContext& context, Arguments arguments)
{
    CO_ASSIGN_OR_RETURN(auto request, co_await signed_in_request(context, net::HttpMethod::Put, "/v1/profile"));
    // The page's camelCase arguments become the backend's snake_case fields; both names go out on
    // every update.
    request.json_body({{"first_name", arguments.text("firstName")}, {"last_name", arguments.text("lastName")}});
    co_return null_answer(co_await send(context, std::move(request)), "Profile update failed: ");
}

Task send_support_message(CommandContext& context, Arguments arguments)
{
    CO_ASSIGN_OR_RETURN(auto request, co_await signed_in_request(context, net::HttpMethod::Post, "/v1/support"));
    request.json_body({{"message", arguments.text("message")}, {"type", arguments.text("requestType")}});
    co_return null_answer(co_await send(context, std::move(request)), "Support request failed: ");
}

Task get_usage(CommandContext& context, Arguments)
{
    CO_ASSIGN_OR_RETURN(auto request, co_await signed_in_request(context, net::HttpMethod::Get, "/v1/usage"));
    auto const response = co_await send(context, std::move(request));
    co_return json_answer(response, {"Usage request failed: ", "Usage fetch failed: ", "Failed to parse usage: "});
}

}
