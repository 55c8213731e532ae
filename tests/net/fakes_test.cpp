// The loopback fakes are what later tests trust to behave like the real services; these
// cases pin the rules they enforce.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "net/http_client.h"
#include "support/fake_analytics_server.h"
#include "support/fake_api_server.h"
#include "support/fake_auth_server.h"
#include "support/result_assertions.h"
#include "support/run_awaitable.h"
#include "support/self_signed_certificate.h"
#include "support/test_jwt.h"

namespace parlavo::net {
namespace {

using namespace parlavo::testing;

// Sends one request on the default client and blocks until it is answered. A failed transfer is
// recorded as a test failure and gives a default response, so the caller goes on to its own
// checks.
HttpResponse call(HttpRequest request)
{
    auto result = run_awaitable(HttpClient::default_client().send(std::move(request)));
    EXPECT_TRUE(result.has_value()) << result.error().text();
    return result.value_or(HttpResponse());
}

// A body that is not JSON gives null. Looking up a key on that temporary gives null again, so a
// comparison fails as an ordinary expectation instead of throwing.
nlohmann::json json_of(HttpResponse const& response) { return response.json().value_or(nlohmann::json()); }

// Gathers six bits per character and emits a byte whenever eight are waiting. For "Zm8" the values
// are 25, 38 and 60: after two characters 12 bits are held and the top eight give 102, "f"; after
// the third, ten bits are held and give 111, "o". The two bits left over are padding and are
// dropped. The text must hold only characters of the alphabet, without "=" at the end.
std::string base64url_decode(std::string_view text)
{
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (char c : text) {
        bits = (bits << 6) | static_cast<unsigned>(alphabet.find(c));
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xff);
        }
    }
    return out;
}

// Index 0 picks the header, any other index the payload. In "hh.pp.ss" the dots are at 2 and 5, so
// the payload starts at 3 and is 5 - 2 - 1 = 2 long. Text that does not parse gives a discarded
// value, which equals no expected claim.
nlohmann::json jwt_part(std::string const& token, int index)
{
    auto const first = token.find('.');
    auto const second = token.find('.', first + 1);
    auto const part = index == 0 ? token.substr(0, first) : token.substr(first + 1, second - first - 1);
    return nlohmann::json::parse(base64url_decode(part), nullptr, false);
}

TEST(TestJwt, SegmentsCarryTheChosenClaims)
{
    // The inputs leave remainders of zero, one and two bytes, and none may gain "=" padding. The
    // last one, bits 111110 111111 1111, reaches values 62 and 63, where the URL alphabet has "-"
    // and "_" in place of "+" and "/".
    EXPECT_EQ(base64url_encode(""), "");
    EXPECT_EQ(base64url_encode("f"), "Zg");
    EXPECT_EQ(base64url_encode("fo"), "Zm8");
    EXPECT_EQ(base64url_encode("foo"), "Zm9v");
    EXPECT_EQ(base64url_encode("\xfb\xff"), "-_8");

    auto const signed_token = make_test_jwt({{"email", "a@b.c"}, {"exp", 1700000000}, {"sub", "user-1"}});
    EXPECT_EQ(jwt_part(signed_token, 0), nlohmann::json({{"alg", "HS256"}, {"typ", "JWT"}}));
    EXPECT_EQ(jwt_part(signed_token, 1), nlohmann::json({{"email", "a@b.c"}, {"exp", 1700000000}, {"sub", "user-1"}}));
    // 256 bits in groups of six take 43 characters, the last one only partly filled.
    EXPECT_EQ(signed_token.substr(signed_token.rfind('.') + 1).size(), 43u);  // 32 bytes of HMAC

    auto const unsigned_token = make_test_jwt({{"sub", "x"}}, JwtSigning::None);
    // An unsigned token keeps its second dot with nothing after it, so it still splits into three
    // segments.
    EXPECT_TRUE(unsigned_token.ends_with("."));
    EXPECT_EQ(jwt_part(unsigned_token, 0)["alg"], "none");
}

// GoogleTest builds a new fixture for each test, so accounts, tokens and recorded violations never
// carry over from one test to the next.
class FakeAuthServerTest : public ::testing::Test {
protected:
    // Puts the grant type in the query and the credentials in the JSON body. The key header is the
    // only identification; adding an Authorization header makes the server refuse the request, as
    // a test below shows.
    HttpRequest token_request(std::string_view grant, nlohmann::json const& body) const
    {
        return HttpRequest(HttpMethod::Post, auth.base_url() + "/auth/v1/token?grant_type=" + std::string(grant))
            .header("apikey", auth.anon_key())
            .header("Content-Type", "application/json")
            .json_body(body);
    }

    FakeAuthServer auth;
};

TEST_F(FakeAuthServerTest, PasswordGrantMintsTokensWithTheAccountClaims)
{
    auth.add_user("ana@example.com", "correct horse");
    // Has to come before the grant, since the claims are fixed in the token when it is minted.
    auth.set_extra_claims({{"exp", 1234}});

    auto const good = call(token_request("password", {{"email", "ana@example.com"}, {"password", "correct horse"}}));
    auto const bad = call(token_request("password", {{"email", "ana@example.com"}, {"password", "wrong"}}));

    ASSERT_EQ(good.status(), 200);
    auto const session = json_of(good);
    auto const claims = jwt_part(session["access_token"], 1);
    EXPECT_EQ(claims["email"], "ana@example.com");
    EXPECT_EQ(claims["exp"], 1234);
    // The subject in the token and the user id in the answer must name the same account.
    EXPECT_EQ(claims["sub"], session["user"]["id"]);
    EXPECT_TRUE(auth.is_refresh_token_valid(session["refresh_token"]));
    EXPECT_EQ(bad.status(), 400);
    EXPECT_EQ(json_of(bad)["error_description"], "Invalid login credentials");
    // A wrong password is an ordinary refusal. Violations record requests that break the protocol,
    // and both of these were well formed.
    EXPECT_TRUE(auth.violations().empty());
}

TEST_F(FakeAuthServerTest, RefreshTokensWorkOnce)
{
    // Starts a session directly, without an account or a password grant.
    auto const first = auth.issue_session("bo@example.com");

    auto const renewed = call(token_request("refresh_token", {{"refresh_token", first.refresh_token}}));
    // Sends the very token the previous call used up. The order matters, because the first use
    // must succeed and only the second may fail.
    auto const reused = call(token_request("refresh_token", {{"refresh_token", first.refresh_token}}));
    auto const next_refresh = json_of(renewed)["refresh_token"].get<std::string>();
    // The renewed token was never used, so its refusal below can come only from the revocation.
    // That is why the two error texts differ: one says used, the other not found.
    auth.revoke_refresh_token(next_refresh);
    auto const revoked = call(token_request("refresh_token", {{"refresh_token", next_refresh}}));

    ASSERT_EQ(renewed.status(), 200);
    // Renewing must mint a different access token, or a client that kept the old one would go
    // unnoticed.
    EXPECT_NE(json_of(renewed)["access_token"], first.access_token);
    EXPECT_EQ(reused.status(), 400);
    EXPECT_EQ(json_of(reused)["error_description"], "Invalid Refresh Token: Already Used");
    EXPECT_EQ(revoked.status(), 400);
    EXPECT_EQ(json_of(revoked)["error_description"], "Invalid Refresh Token: Refresh Token Not Found");
}

TEST_F(FakeAuthServerTest, PkceCodeNeedsItsVerifierAndWorksOnce)
{
    auth.add_pkce_code("code-1", "verifier-1", "cy@example.com");

    // The wrong verifier goes first to show that a failed try does not use up the code: the right
    // verifier still works afterwards, and only then is the code gone.
    auto const wrong = call(token_request("pkce", {{"auth_code", "code-1"}, {"code_verifier", "other"}}));
    auto const right = call(token_request("pkce", {{"auth_code", "code-1"}, {"code_verifier", "verifier-1"}}));
    auto const again = call(token_request("pkce", {{"auth_code", "code-1"}, {"code_verifier", "verifier-1"}}));

    EXPECT_EQ(wrong.status(), 403);
    EXPECT_EQ(json_of(wrong)["msg"], "code challenge does not match previously saved code verifier");
    ASSERT_EQ(right.status(), 200);
    EXPECT_EQ(jwt_part(json_of(right)["access_token"], 1)["email"], "cy@example.com");
    EXPECT_EQ(again.status(), 404);
}

TEST_F(FakeAuthServerTest, SignUpAndRecoveryKeepTheRedirect)
{
    // With confirmation required, a sign-up answers 200 but holds no access token, so a client
    // cannot take the status alone as being signed in.
    auth.require_email_confirmation(true);
    auto const request = [&](std::string path, nlohmann::json body) {
        return HttpRequest(HttpMethod::Post, auth.base_url() + path)
            .header("apikey", auth.anon_key())
            .header("Content-Type", "application/json")
            .json_body(body);
    };

    auto const signup = call(request("/auth/v1/signup?redirect_to=https%3A%2F%2Fapi.example%2Fauth%2Fconfirm",
                                     {{"email", "di@example.com"}, {"password", "secret1"}}));
    // Same address as before, so this must be refused even though the first sign-up was never
    // confirmed.
    auto const duplicate =
        call(request("/auth/v1/signup?redirect_to=x", {{"email", "di@example.com"}, {"password", "secret1"}}));
    // Nobody registered this address, yet the answer is 200 just as for a known one.
    auto const recover = call(request("/auth/v1/recover?redirect_to=x", {{"email", "nobody@example.com"}}));

    ASSERT_EQ(signup.status(), 200);
    EXPECT_FALSE(json_of(signup).contains("access_token"));
    EXPECT_EQ(duplicate.status(), 422);
    EXPECT_EQ(json_of(duplicate)["msg"], "User already registered");
    EXPECT_EQ(recover.status(), 200);
    auto const recorded = auth.http().requests_to("/auth/v1/signup");
    // Index 0 is the first sign-up. The recorded parameter is already decoded, so %3A%2F%2F reads
    // as "://" again.
    EXPECT_EQ(recorded.at(0).query_param("redirect_to"), "https://api.example/auth/confirm");
}

TEST_F(FakeAuthServerTest, RefusesRequestsThatBreakTheHeaderRules)
{
    auth.add_user("ed@example.com", "pw1234");
    nlohmann::json const body = {{"email", "ed@example.com"}, {"password", "pw1234"}};

    // Key, address and password are all right here; the extra Authorization header alone causes
    // the refusal.
    auto const with_authorization = call(token_request("password", body).bearer_auth("user-token"));
    auto const without_key =
        call(HttpRequest(HttpMethod::Post, auth.base_url() + "/auth/v1/token?grant_type=password").json_body(body));

    EXPECT_EQ(with_authorization.status(), 401);
    EXPECT_EQ(without_key.status(), 401);
    // Both refusals count as violations, so a test that expects none also catches a client that
    // sends wrong headers but ignores the answer.
    EXPECT_EQ(auth.violations().size(), 2u);
}

TEST(FakeApiServer, BearerRoutesAndRecordedBodies)
{
    FakeApiServer api;
    api.accept_token("good");
    // Both values come back in the credential answer, the number as expires_in.
    api.set_credential("stt-1", 600);

    auto const credential = call(HttpRequest(HttpMethod::Get, api.base_url() + "/v1/credentials").bearer_auth("good"));
    auto const refused = call(HttpRequest(HttpMethod::Get, api.base_url() + "/v1/credentials").bearer_auth("bad"));
    auto const pushed = call(HttpRequest(HttpMethod::Put, api.base_url() + "/v1/settings")
                                 .bearer_auth("good")
                                 .json_body({{"settings", {{"llm_enabled", false}}}}));
    // Reads after the push, so the answer must be the settings just stored.
    auto const pulled = call(HttpRequest(HttpMethod::Get, api.base_url() + "/v1/settings").bearer_auth("good"));
    // The answers of this call and the next two are not looked at. What counts is what the server
    // recorded, which is checked below.
    call(HttpRequest(HttpMethod::Post, api.base_url() + "/v1/report-session")
             .bearer_auth("good")
             .json_body({{"word_count", 3}}));
    call(HttpRequest(HttpMethod::Post, api.base_url() + "/v1/events")
             .bearer_auth("good")
             .json_body(nlohmann::json::array({1})));
    call(HttpRequest(HttpMethod::Post, api.base_url() + "/v1/events/anonymous")
             .json_body(nlohmann::json::array({2, 3})));

    EXPECT_EQ(json_of(credential), nlohmann::json({{"expires_in", 600}, {"stt_token", "stt-1"}}));
    EXPECT_EQ(refused.status(), 401);
    EXPECT_EQ(pushed.status(), 200);
    EXPECT_EQ(json_of(pulled), nlohmann::json({{"settings", {{"llm_enabled", false}}}}));
    EXPECT_EQ(api.session_reports(), (std::vector<nlohmann::json>{{{"word_count", 3}}}));
    // The calls ran one after the other, so the batches are in sending order: the one with a token
    // first, the anonymous one second.
    auto const batches = api.event_batches();
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_TRUE(batches[0].authenticated);
    EXPECT_FALSE(batches[1].authenticated);
    EXPECT_EQ(batches[1].events.size(), 2u);
}

TEST(FakeApiServer, PollAndHealth)
{
    FakeApiServer api;
    // Each use sends a new request, so the same lambda shows the state before and after a change
    // on the server.
    auto const poll = [&] { return call(HttpRequest(HttpMethod::Get, api.base_url() + "/v1/auth/poll/abc")); };
    auto const health = [&] { return call(HttpRequest(HttpMethod::Head, api.base_url() + "/health")).status(); };

    // 202 means the sign-in is still pending. The id in the path, "abc", is the one completed on
    // the next line.
    EXPECT_EQ(poll().status(), 202);
    api.complete_poll("abc", "access", "refresh");
    EXPECT_EQ(json_of(poll()), nlohmann::json({{"access_token", "access"}, {"refresh_token", "refresh"}}));
    EXPECT_EQ(health(), 200);
    api.set_healthy(false);
    EXPECT_EQ(health(), 503);
    // The health check must go out without credentials.
    EXPECT_TRUE(api.http().requests_to("/health").at(0).header("Authorization") == std::nullopt);
}

TEST(FakeAnalyticsServer, KeepsAcceptedCaptures)
{
    FakeAnalyticsServer analytics;
    auto const capture = [&](nlohmann::json body) {
        return call(HttpRequest(HttpMethod::Post, analytics.base_url() + "/capture/").json_body(body)).status();
    };

    EXPECT_EQ(capture({{"api_key", "phc_x"}, {"event", "app_opened"}, {"distinct_id", "d"}}), 200);
    EXPECT_EQ(capture({{"event", "no key"}}), 400);

    // Waits for two although only one capture is kept, so the refused request has to count towards
    // the wait as well.
    ASSERT_TRUE(analytics.wait_for_captures(2, std::chrono::seconds(1)));
    auto const captures = analytics.captures();
    ASSERT_EQ(captures.size(), 1u);
    EXPECT_EQ(captures[0]["event"], "app_opened");
}

// The fakes serve the client over TLS as the real services do, with identities a test
// authority issued: trusted through the client's test-only option, refused without it.
TEST(LoopbackFakes, ServeOverTlsToAClientThatTrustsTheTestAuthority)
{
    TestCertificateAuthority const authority;
    auto const identity = authority.issue_for_loopback();
    FakeApiServer api(identity);
    FakeAuthServer auth(identity);
    FakeAnalyticsServer analytics(identity);
    HttpClientOptions options;
    // This is the only option set, so the two clients below differ in nothing but the extra
    // trusted root.
    options.extra_root_certificate_pem_for_testing = authority.certificate_pem();
    ASSERT_OK_AND_ASSIGN(auto const trusting, HttpClient::create(options));

    struct Case {
        std::string_view name;
        HttpRequest request;
        std::string_view answer;
    };
    // One request per fake, with the exact body each answers. All three share one identity issued
    // for the loopback address.
    Case const cases[] = {
        {"api", HttpRequest(HttpMethod::Get, api.base_url() + "/health"), ""},
        {"hosted auth",
         HttpRequest(HttpMethod::Post, auth.base_url() + "/auth/v1/recover")
             .header("apikey", auth.anon_key())
             .json_body({{"email", "fa@example.com"}}),
         "{}"},
        {"analytics",
         HttpRequest(HttpMethod::Post, analytics.base_url() + "/capture/")
             .json_body({{"api_key", "phc_x"}, {"event", "app_opened"}}),
         R"({"status":1})"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.request.url().starts_with("https://127.0.0.1:")) << c.request.url();

        auto const trusted = run_awaitable(trusting.send(c.request));
        // The same request sent by a client without the extra root must fail.
        auto const untrusted = run_awaitable(HttpClient::default_client().send(c.request));

        ASSERT_OK(trusted);
        EXPECT_EQ(trusted->status(), 200);
        EXPECT_EQ(trusted->text(), c.answer);
        ASSERT_ERROR(untrusted);
        // The kind matters: a refused connection or a timeout would also be an error, but would
        // say nothing about trust.
        EXPECT_EQ(untrusted.error().kind(), HttpError::Kind::Tls) << untrusted.error().text();
    }
    // One request per server, not two: the untrusting client gave up during the handshake, before
    // any HTTP request was sent.
    EXPECT_EQ(api.http().request_count(), 1u);
    EXPECT_EQ(auth.http().request_count(), 1u);
    EXPECT_TRUE(auth.violations().empty());
    EXPECT_EQ(analytics.captures().size(), 1u);
}

}
}
