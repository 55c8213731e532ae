/*
 * Checks which requests HostedAuth sends, how replies turn into token pairs or error texts, and
 * how form data is encoded and parsed. Two local servers are used: one keeps users, sessions and
 * refresh tokens like a real service, the other gives prepared replies for cases a working service
 * would not produce. For the prepared replies, outcome() runs one operation to its end and
 * flattens the result into a string, so a single table can compare tokens, errors and pending
 * confirmations.
 */
#include "auth/hosted_auth.h"

#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "auth/form_urlencoded.h"
#include "auth/timings.h"
#include "support/fake_auth_server.h"
#include "support/run_awaitable.h"
#include "support/scripted_http_server.h"

namespace parlavo::auth {
namespace {

namespace asio = boost::asio;
using testing::FakeAuthServer;
using testing::ScriptedHttpServer;
using testing::ScriptedReply;

enum class Operation { SignIn, SignUp, Recovery, Refresh, Pkce };

// The three token grants share one path and differ only in their grant_type query. The scripted
// routes are registered without the query, so it is left out here.
std::string_view path_of(Operation operation)
{
    switch (operation) {
    case Operation::SignUp:
        return "/auth/v1/signup";
    case Operation::Recovery:
        return "/auth/v1/recover";
    case Operation::SignIn:
    case Operation::Refresh:
    case Operation::Pkce:
        return "/auth/v1/token";
    }
    return "";
}

// An empty refresh token stays visible as an empty second half: access token "a1" alone gives
// "tokens a1 / ".
std::string describe(Result<TokenPair> const& result)
{
    if (!result.has_value())
        return result.error().to_string();
    return "tokens " + result->access_token + " / " + result->refresh_token;
}

// The HostedAuth is taken by value so that the coroutine frame owns it until the operation has
// finished.
asio::awaitable<std::string> run_operation(HostedAuth auth, Operation operation)
{
    // These live in the coroutine frame, so a reference or view taken by the calls stays valid
    // until the reply has come.
    std::string const email = "ana@example.com";
    std::string const password = "secret";
    std::string const api_base_url = "https://api.example";
    switch (operation) {
    case Operation::SignIn: {
        auto const result = co_await auth.sign_in_with_password(email, password);
        co_return describe(result);
    }
    case Operation::Refresh: {
        std::string const refresh_token = "refresh-1";
        auto const result = co_await auth.refresh_session(refresh_token);
        co_return describe(result);
    }
    case Operation::Pkce: {
        std::string const code = "code-1";
        std::string const verifier = "verifier-1";
        auto const result = co_await auth.exchange_code_for_tokens(code, verifier);
        co_return describe(result);
    }
    case Operation::SignUp: {
        auto const result = co_await auth.sign_up_with_password(email, password, api_base_url);
        // Sign-up has two layers: the outer result says whether the request worked, the inner one
        // is empty when the user must confirm the address first.
        if (result.has_value() && !result->has_value())
            co_return "confirmation needed";
        // Unwraps the inner pair, or passes the outer error on, so that sign-up can share
        // describe() with the token grants.
        co_return describe(result.has_value() ? Result<TokenPair>(**result) : make_error(result.error()));
    }
    case Operation::Recovery: {
        auto const result = co_await auth.send_password_recovery(email, api_base_url);
        co_return result.has_value() ? "sent" : result.error().to_string();
    }
    }
    // Every enumerator returns above; this is reached only for a value outside the enum.
    co_return "";
}

// Hides the type of the success value, so that calls returning a pair, an optional pair or nothing
// fit one column of a table. An awaitable cannot be copied, hence the move.
template <typename T> asio::awaitable<void> expect_success(asio::awaitable<Result<T>> call)
{
    auto const result = co_await std::move(call);
    EXPECT_TRUE(result.has_value());
}

// The default limit of five seconds keeps a test from hanging for long if its server gives no
// answer.
HostedAuthEndpoint endpoint_of(std::string base_url, std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    return {.base_url = std::move(base_url),
            .anon_key = std::string(testing::fake_auth_anon_key),
            .request_timeout = timeout};
}

// Builds a new HostedAuth for each call and blocks until the operation has ended, so nothing
// carries over between cases.
std::string outcome(std::string const& base_url, Operation operation)
{
    return testing::run_awaitable(run_operation(HostedAuth(endpoint_of(base_url)), operation));
}

TEST(HostedAuth, RequestsCarryTheKeyTheBodyAndTheRedirectPage)
{
    FakeAuthServer server;
    server.add_user("ana@example.com", "secret");
    server.add_pkce_code("code-1", "verifier-1", "ana@example.com");
    // The refresh grant needs a token the server already knows, so a session is issued before the
    // table is built.
    auto const session = server.issue_session("ana@example.com");

    HostedAuth const auth(endpoint_of(server.base_url()));
    struct Case {
        std::string_view name;
        // Held as a function so that the request starts inside the loop, after the earlier ones
        // have been cleared, and not while the table is being built.
        std::function<asio::awaitable<void>()> call;
        std::string_view target;
        std::string body;
    };
    Case const cases[] = {
        {"password grant", [&] { return expect_success(auth.sign_in_with_password("ana@example.com", "secret")); },
         "/auth/v1/token?grant_type=password", R"({"email":"ana@example.com","password":"secret"})"},
        {"refresh grant", [&] { return expect_success(auth.refresh_session(session.refresh_token)); },
         "/auth/v1/token?grant_type=refresh_token", R"({"refresh_token":")" + session.refresh_token + R"("})"},
        {"pkce grant", [&] { return expect_success(auth.exchange_code_for_tokens("code-1", "verifier-1")); },
         "/auth/v1/token?grant_type=pkce", R"({"auth_code":"code-1","code_verifier":"verifier-1"})"},
        {"sign-up confirms on the API host",
         [&] {
             return expect_success(auth.sign_up_with_password("new@example.com", "p4ss word", "https://api.example/"));
         },
         "/auth/v1/signup?redirect_to=https%3A%2F%2Fapi.example%2Fauth%2Fconfirm",
         R"({"email":"new@example.com","password":"p4ss word"})"},
        {"recovery resets on the API host",
         [&] { return expect_success(auth.send_password_recovery("ana@example.com", "https://api.example")); },
         "/auth/v1/recover?redirect_to=https%3A%2F%2Fapi.example%2Fauth%2Freset", R"({"email":"ana@example.com"})"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        server.http().clear_requests();
        testing::run_awaitable(c.call());
        auto const requests = server.http().requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "POST");
        EXPECT_EQ(requests[0].target, c.target);
        // Compared as text, so the order of the JSON members counts as well as their values.
        EXPECT_EQ(requests[0].body, c.body);
        EXPECT_EQ(requests[0].header("apikey"), std::string(testing::fake_auth_anon_key));
        EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
        // The key goes in the apikey header alone and is not repeated as a bearer token.
        EXPECT_FALSE(requests[0].has_header("Authorization"));
    }
    EXPECT_TRUE(server.violations().empty());
}

TEST(HostedAuth, TokenGrantsReturnTheServicesPair)
{
    FakeAuthServer server;
    server.add_user("ana@example.com", "secret");
    HostedAuth const auth(endpoint_of(server.base_url()));

    auto const signed_in = testing::run_awaitable(auth.sign_in_with_password("ana@example.com", "secret"));
    // The text after << is evaluated only when the check fails, so error() is not called on a
    // success. The assertion also stops the test before an absent pair is read.
    ASSERT_TRUE(signed_in.has_value()) << signed_in.error().to_string();
    EXPECT_FALSE(signed_in->access_token.empty());

    // The service rotates refresh tokens: the first pair's works once.
    auto const refreshed = testing::run_awaitable(auth.refresh_session(signed_in->refresh_token));
    ASSERT_TRUE(refreshed.has_value()) << refreshed.error().to_string();
    EXPECT_NE(refreshed->refresh_token, signed_in->refresh_token);
    EXPECT_TRUE(server.is_refresh_token_valid(refreshed->refresh_token));
    auto const reused = testing::run_awaitable(auth.refresh_session(signed_in->refresh_token));
    ASSERT_FALSE(reused.has_value());
    EXPECT_EQ(reused.error().to_string(), "Config error: Invalid Refresh Token: Already Used");

    // With confirmation required, sign-up succeeds but brings no pair: the outer result has a
    // value and the inner one is empty.
    server.require_email_confirmation(true);
    auto const pending =
        testing::run_awaitable(auth.sign_up_with_password("new@example.com", "secret", "https://api.example"));
    ASSERT_TRUE(pending.has_value());
    EXPECT_FALSE(pending->has_value());
}

// The expected text is what outcome() returns, so it can describe a success as well as an error.
struct ErrorCase {
    std::string_view name;
    Operation operation;
    ScriptedReply reply;
    std::string expected;
};

// For a failed request the message comes from error_description, then from msg, and otherwise from
// the operation's name and the HTTP status. A redirect is not followed and counts as a failure.
TEST(HostedAuth, RepliesBecomeResultsAndMessages)
{
    // An error_description that is present decides the matter even when it is null: the text then
    // falls back to the status, although msg holds a string. A refresh token that is missing or
    // not a string becomes empty without an error. An access token that is missing, empty or not a
    // string is an error for the three grants, but means "confirmation needed" for sign-up.
    ErrorCase const cases[] = {
        {"description wins", Operation::SignIn,
         ScriptedReply::json(
             400, {{"error", "invalid_grant"}, {"error_description", "Invalid login credentials"}, {"msg", "other"}}),
         "Config error: Invalid login credentials"},
        {"msg alone", Operation::SignUp, ScriptedReply::json(422, {{"code", 422}, {"msg", "User already registered"}}),
         "Config error: User already registered"},
        {"null description is not passed over", Operation::Refresh,
         ScriptedReply::json(400, {{"error_description", nullptr}, {"msg", "ignored"}}),
         "Config error: Token refresh failed (400 Bad Request)"},
        {"msg that is not a text", Operation::Pkce, ScriptedReply::json(403, {{"msg", 7}}),
         "Config error: PKCE token exchange failed (403 Forbidden)"},
        {"empty body", Operation::SignIn, ScriptedReply::text(500),
         "Config error: Sign in failed (500 Internal Server Error)"},
        {"body not json", Operation::Recovery, ScriptedReply::text(502, "<html>bad gateway</html>"),
         "Config error: Password reset failed (502 Bad Gateway)"},
        {"json array", Operation::SignUp, ScriptedReply::json(400, nlohmann::json::array({"msg"})),
         "Config error: Sign up failed (400 Bad Request)"},
        {"status without phrase", Operation::SignIn, ScriptedReply::text(499, "{}"),
         "Config error: Sign in failed (499 <unknown status code>)"},
        {"redirect is not success", Operation::Refresh,
         ScriptedReply::text(302).with_header("Location", "https://elsewhere.example"),
         "Config error: Token refresh failed (302 Found)"},
        {"no refresh token", Operation::SignIn, ScriptedReply::json(200, {{"access_token", "a1"}}), "tokens a1 / "},
        {"refresh token not a text", Operation::Pkce,
         ScriptedReply::json(200, {{"access_token", "a1"}, {"refresh_token", 5}}), "tokens a1 / "},
        {"empty access token", Operation::SignIn,
         ScriptedReply::json(200, {{"access_token", ""}, {"refresh_token", "r"}}),
         "Config error: No access token in sign in response"},
        {"access token not a text", Operation::Refresh, ScriptedReply::json(200, {{"access_token", 1}}),
         "Config error: No access token in refresh response"},
        {"reply without tokens", Operation::Pkce, ScriptedReply::json(201, nlohmann::json::object()),
         "Config error: No access token in PKCE exchange response"},
        {"sign-up without tokens wants confirmation", Operation::SignUp,
         ScriptedReply::json(200, {{"access_token", ""}}), "confirmation needed"},
        {"sign-up with tokens", Operation::SignUp,
         ScriptedReply::json(200, {{"access_token", "a"}, {"refresh_token", "r"}}), "tokens a / r"},
        {"recovery ignores its body", Operation::Recovery, ScriptedReply::text(200, "not json at all"), "sent"},
        {"recovery with no content", Operation::Recovery, ScriptedReply::text(204), "sent"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case, so no reply or request is left over from the one before.
        ScriptedHttpServer server;
        server.script("POST", std::string(path_of(c.operation)), {c.reply});
        EXPECT_EQ(outcome(server.base_url(), c.operation), c.expected);
    }
}

// Recovery is absent from the table because it does not read the body of a successful reply.
TEST(HostedAuth, UnreadableSuccessRepliesNameTheOperation)
{
    struct Case {
        Operation operation;
        std::string_view prefix;
    };
    Case const cases[] = {
        {Operation::SignIn, "Config error: Failed to parse sign in response: "},
        {Operation::SignUp, "Config error: Failed to parse sign up response: "},
        {Operation::Refresh, "Config error: Failed to parse refresh response: "},
        {Operation::Pkce, "Config error: Failed to parse PKCE token response: "},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.prefix);
        ScriptedHttpServer server;
        // The closing brace is missing, so the body is cut-off JSON even though the access token
        // in it can be read.
        server.script("POST", std::string(path_of(c.operation)), {ScriptedReply::text(200, R"({"access_token": "a")")});
        auto const text = outcome(server.base_url(), c.operation);
        EXPECT_TRUE(text.starts_with(c.prefix)) << text;
        // The reason is worded by the parser, so the test asks only that there is one.
        EXPECT_GT(text.size(), c.prefix.size()) << "the parser's reason is missing";
    }
}

TEST(HostedAuth, RequestsWithoutAnAnswerFailWithTheTransportMessage)
{
    // Once the inner block ends the server is gone, and its old address serves as one where
    // connecting fails.
    std::string closed_url;
    {
        ScriptedHttpServer gone;
        closed_url = gone.base_url();
    }
    struct Case {
        Operation operation;
        std::string_view prefix;
    };
    // The PKCE text lacks the word "request": a transport failure reads "PKCE token exchange
    // failed: ", a refused exchange "PKCE token exchange failed (403 Forbidden)". Only what
    // follows "failed" tells the two apart.
    Case const cases[] = {
        {Operation::SignIn, "Config error: Sign in request failed: "},
        {Operation::SignUp, "Config error: Sign up request failed: "},
        {Operation::Recovery, "Config error: Password reset request failed: "},
        {Operation::Refresh, "Config error: Token refresh request failed: "},
        {Operation::Pkce, "Config error: PKCE token exchange failed: "},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.prefix);
        auto const text = outcome(closed_url, c.operation);
        EXPECT_TRUE(text.starts_with(c.prefix)) << text;
        EXPECT_GT(text.size(), c.prefix.size()) << "the client's reason is missing";
    }
}

// The limit is measured in real time here. The bound of 5 s leaves a slow machine plenty of room
// above the 200 ms limit, and is also the default of endpoint_of(), so a request that ignored its
// own limit would be noticed.
TEST(HostedAuth, AServiceThatNeverAnswersIsGivenUpAtTheTimeLimit)
{
    ScriptedHttpServer server;
    server.script("POST", "/auth/v1/token", {ScriptedReply::never()});
    HostedAuth const auth(endpoint_of(server.base_url(), std::chrono::milliseconds(200)));

    auto const started = std::chrono::steady_clock::now();
    auto const result = testing::run_awaitable(auth.refresh_session("r"));
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().to_string().starts_with("Config error: Token refresh request failed: "))
        << result.error().to_string();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

// Uses default Timings, so a change to the shipped limit shows up here.
TEST(HostedAuth, ShippedRequestsWaitThirtySeconds)
{
    EXPECT_EQ(HostedAuthEndpoint::from_deployment(auth::Timings{}).request_timeout, std::chrono::seconds(30));
}

// However many slashes end the base, the page's own leading slash is the only one left between
// them.
TEST(RedirectQuery, TrailingSlashesOfTheBaseAreDropped)
{
    for (std::string_view base : {"https://api.example", "https://api.example/", "https://api.example//"}) {
        SCOPED_TRACE(base);
        EXPECT_EQ(redirect_query(base, "/auth/reset"), "redirect_to=https%3A%2F%2Fapi.example%2Fauth%2Freset");
    }
    // Only slashes at the very end are dropped. The base is not parsed as a URL: its space becomes
    // "+" and its "?" becomes "%3F", like any other text in a form value.
    EXPECT_EQ(redirect_query("https://api.example/v 1?", "/auth/confirm"),
              "redirect_to=https%3A%2F%2Fapi.example%2Fv+1%3F%2Fauth%2Fconfirm");
}

TEST(FormUrlencoded, EncodesAndDecodesBytes)
{
    // Letters, digits and * - . _ stay as they are, and a space becomes "+". Everything else is
    // escaped byte by byte, so the two UTF-8 bytes of "é" give "%C3%A9".
    EXPECT_EQ(form_urlencode("aZ09*-._ ~:/é"), "aZ09*-._+%7E%3A%2F%C3%A9");
    struct Case {
        std::string_view name;
        std::string_view text;
        std::string_view decoded;
    };
    // Decoding never fails: an escape that is cut short or not hexadecimal is kept as it stands. A
    // "+" that comes out of "%2B" is not turned into a space afterwards.
    Case const cases[] = {
        {"plus is a space", "a+b", "a b"},          {"escapes of either case", "%3a%3A%C3%A9", "::\xC3\xA9"},
        {"escaped plus stays a plus", "%2B", "+"},  {"broken escape kept", "100%", "100%"},
        {"escape with one digit kept", "%4", "%4"}, {"escape with non-hex kept", "%zz1", "%zz1"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(form_urldecode(c.text), c.decoded);
    }
}

TEST(FormUrlencoded, PairsKeepOrderAndSplitAtTheFirstEquals)
{
    // The empty piece between "&&" is skipped, "b" gets an empty value, and "c=x=y" splits into
    // "c" and "x=y". The piece "=v" is kept with an empty name, and the second "a" stays in the
    // list.
    auto const pairs = parse_form_pairs("a=1&&b&c=x=y&a=2&=v");
    FormPairs const expected = {{"a", "1"}, {"b", ""}, {"c", "x=y"}, {"a", "2"}, {"", "v"}};
    EXPECT_EQ(pairs, expected);
    // Of the two values for "a" the earlier one is returned. An empty value and a missing name
    // stay distinct: "b" gives "", "missing" gives nullopt.
    EXPECT_EQ(first_form_value(pairs, "a"), "1");
    EXPECT_EQ(first_form_value(pairs, "b"), "");
    EXPECT_EQ(first_form_value(pairs, "missing"), std::nullopt);
}

}
}
