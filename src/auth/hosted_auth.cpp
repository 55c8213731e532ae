/*
 * Builds the JSON requests to the authentication service and turns the replies into token pairs or
 * displayable errors. Every operation goes through one POST helper, which settles transport
 * failures and refusals, so the code after it sees only 2xx replies. The token grants then insist
 * on an access token, sign-up accepts its absence as a result, and recovery ignores the reply's
 * content. The coroutines take their arguments by value, because they may still be suspended when
 * the caller's object is gone; the message tables can be passed as views since they point to
 * string literals.
 */
#include "auth/hosted_auth.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "auth/form_urlencoded.h"
#include "auth/timings.h"
#include "backend/endpoint.h"
#include "deployment/values.h"
#include "json/text.h"
#include "net/http_client.h"

namespace parlavo::auth {
namespace {

namespace asio = boost::asio;

// The messages of one operation; "{}" stands for the detail each one names.
struct Texts {
    std::string_view transport;      // the client's error text
    std::string_view status;         // "400 Bad Request"
    std::string_view parse;          // the JSON parser's error text
    std::string_view missing_token;  // no "{}"
};

constexpr Texts sign_in_texts{
    "Sign in request failed: {}",
    "Sign in failed ({})",
    "Failed to parse sign in response: {}",
    "No access token in sign in response",
};
// No text for a missing token: sign-up passes that case on as none instead of failing.
constexpr Texts sign_up_texts{
    "Sign up request failed: {}",
    "Sign up failed ({})",
    "Failed to parse sign up response: {}",
    {},
};
// Recovery looks at nothing in a successful reply, so the parse and missing-token texts are left
// empty and must stay unused.
constexpr Texts recovery_texts{"Password reset request failed: {}", "Password reset failed ({})", {}, {}};
constexpr Texts refresh_texts{
    "Token refresh request failed: {}",
    "Token refresh failed ({})",
    "Failed to parse refresh response: {}",
    "No access token in refresh response",
};
constexpr Texts pkce_texts{
    "PKCE token exchange failed: {}",
    "PKCE token exchange failed ({})",
    "Failed to parse PKCE token response: {}",
    "No access token in PKCE exchange response",
};

AppError failure(std::string_view format, std::string_view detail)
{
    // The format is picked from a table at run time, so fmt cannot check it while compiling. A
    // text with a broken placeholder would throw here instead of failing the build.
    return AppError::config(fmt::format(fmt::runtime(format), detail));
}

// The service's own description of a refused request. A present "error_description" is the
// only member looked at, whatever its type.
std::optional<std::string> service_message(std::string_view body)
{
    // A body that is not a JSON object, such as an HTML error page from a proxy, gives none, and
    // the caller falls back to the text with the status.
    auto const value = json::parse(body);
    if (!value.has_value() || !value->is_object())
        return std::nullopt;
    // The fallback to "msg" depends on absence alone: {"error_description": null, "msg": "x"}
    // yields none, while {"msg": "x"} yields "x".
    auto member = value->find("error_description");
    if (member == value->end())
        member = value->find("msg");
    if (member == value->end() || !member->is_string())
        return std::nullopt;
    return member->get<std::string>();
}

// A missing member, a member of another type and a value that is no object all read as an empty
// string, so callers need only test for empty.
std::string text_member(nlohmann::json const& value, char const* key)
{
    if (!value.is_object())
        return {};
    auto const member = value.find(key);
    return member != value.end() && member->is_string() ? member->get<std::string>() : std::string();
}

// Sends one request; any answer outside 2xx is a failure.
asio::awaitable<Result<net::HttpResponse>> post(HostedAuthEndpoint endpoint, std::string path_and_query,
                                                nlohmann::json body, Texts texts)
{
    // The client is a local of this coroutine, so it lives across the suspension in send and is
    // gone once the operation ends.
    auto const client = backend::client_or_default(endpoint.request_timeout);
    net::HttpRequest request(net::HttpMethod::Post, endpoint.base_url + path_and_query);
    request.header("apikey", endpoint.anon_key).header("Content-Type", "application/json").json_body(body);
    auto reply = co_await client.send(std::move(request));
    if (!reply.has_value())
        co_return make_error(failure(texts.transport, reply.error().text()));
    if (!reply->is_success()) {
        // The service's own words win: a 400 with {"msg": "Invalid login"} gives "Invalid login",
        // and the same status without a usable message gives "Sign in failed (400 Bad Request)".
        auto message = service_message(reply->text());
        co_return make_error(message ? AppError::config(std::move(*message))
                                     : failure(texts.status, reply->status_text()));
    }
    co_return std::move(*reply);
}

// None when the reply carries no access token (or an empty one).
Result<std::optional<TokenPair>> read_token_reply(net::HttpResponse const& reply, Texts const& texts)
{
    auto const value = reply.json();
    if (!value.has_value())
        return make_error(failure(texts.parse, value.error().text()));
    // Only the access token decides whether there is a pair. A reply without a refresh token still
    // counts, with that field empty, and valid JSON that is not an object ends up as none rather
    // than as a parse failure.
    TokenPair pair{text_member(*value, "access_token"), text_member(*value, "refresh_token")};
    if (pair.access_token.empty())
        return std::optional<TokenPair>();
    return std::optional<TokenPair>(std::move(pair));
}

// Shared by the password, refresh and PKCE grants, which differ in query, body and texts. Here the
// none of a reply without an access token becomes an error, since a grant without one has no use.
asio::awaitable<Result<TokenPair>> token_grant(HostedAuthEndpoint endpoint, std::string path_and_query,
                                               nlohmann::json body, Texts texts)
{
    CO_ASSIGN_OR_RETURN(auto const reply,
                        co_await post(std::move(endpoint), std::move(path_and_query), std::move(body), texts));
    CO_ASSIGN_OR_RETURN(auto pair, read_token_reply(reply, texts));
    if (!pair.has_value())
        co_return make_error(AppError::config(std::string(texts.missing_token)));
    co_return std::move(*pair);
}

asio::awaitable<Result<std::optional<TokenPair>>> sign_up(HostedAuthEndpoint endpoint, std::string email,
                                                          std::string password, std::string api_base_url)
{
    auto path = "/auth/v1/signup?" + redirect_query(api_base_url, "/auth/confirm");
    nlohmann::json body = {{"email", std::move(email)}, {"password", std::move(password)}};
    CO_ASSIGN_OR_RETURN(auto const reply,
                        co_await post(std::move(endpoint), std::move(path), std::move(body), sign_up_texts));
    // The optional is handed on as it is, so a 2xx reply without a token reaches the caller as a
    // success holding none.
    co_return read_token_reply(reply, sign_up_texts);
}

asio::awaitable<Result<void>> recover(HostedAuthEndpoint endpoint, std::string email, std::string api_base_url)
{
    auto path = "/auth/v1/recover?" + redirect_query(api_base_url, "/auth/reset");
    // Both pairs of braces are needed: they make an object with one member, whereas a single pair
    // would make an array of two strings.
    nlohmann::json body = {{"email", std::move(email)}};
    CO_RETURN_IF_ERROR(co_await post(std::move(endpoint), std::move(path), std::move(body), recovery_texts));
    co_return Result<void>();
}

}

HostedAuthEndpoint HostedAuthEndpoint::from_deployment(auth::Timings const& timings)
{
    return {
        .base_url = std::string(deployment::auth_base_url()),
        .anon_key = std::string(deployment::auth_anon_key()),
        .request_timeout = timings.hosted_auth_request_timeout,
    };
}

HostedAuth::HostedAuth(HostedAuthEndpoint endpoint)
    : m_endpoint(std::move(endpoint))
{
}

// Not a coroutine itself: it copies the endpoint into the coroutine it returns, so the awaitable
// does not refer to this object and may be awaited after it is destroyed. The other operations do
// the same.
asio::awaitable<Result<TokenPair>> HostedAuth::sign_in_with_password(std::string email, std::string password) const
{
    nlohmann::json body = {{"email", std::move(email)}, {"password", std::move(password)}};
    return token_grant(m_endpoint, "/auth/v1/token?grant_type=password", std::move(body), sign_in_texts);
}

asio::awaitable<Result<std::optional<TokenPair>>> HostedAuth::sign_up_with_password(std::string email,
                                                                                    std::string password,
                                                                                    std::string api_base_url) const
{
    return sign_up(m_endpoint, std::move(email), std::move(password), std::move(api_base_url));
}

asio::awaitable<Result<void>> HostedAuth::send_password_recovery(std::string email, std::string api_base_url) const
{
    return recover(m_endpoint, std::move(email), std::move(api_base_url));
}

asio::awaitable<Result<TokenPair>> HostedAuth::refresh_session(std::string refresh_token) const
{
    nlohmann::json body = {{"refresh_token", std::move(refresh_token)}};
    return token_grant(m_endpoint, "/auth/v1/token?grant_type=refresh_token", std::move(body), refresh_texts);
}

asio::awaitable<Result<TokenPair>> HostedAuth::exchange_code_for_tokens(std::string code, std::string verifier) const
{
    // The verifier is the secret whose derived challenge opened the PKCE flow; it has to belong to
    // the same flow as the code, or the exchange is refused.
    nlohmann::json body = {{"auth_code", std::move(code)}, {"code_verifier", std::move(verifier)}};
    return token_grant(m_endpoint, "/auth/v1/token?grant_type=pkce", std::move(body), pkce_texts);
}

std::string redirect_query(std::string_view api_base_url, std::string_view page)
{
    // The whole URL is encoded, separators included ("/auth/reset" ends up as "%2Fauth%2Freset"),
    // so that an "&" or "#" in it cannot cut the parameter short.
    return "redirect_to=" + form_urlencode(backend::endpoint_url(api_base_url, page));
}

}
