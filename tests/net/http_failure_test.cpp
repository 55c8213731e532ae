/*
 * Drives HttpClient against scripted loopback servers and checks both sides of each failure: the
 * kind of HttpError the caller gets, and what the server saw of the request. A test usually queues
 * replies for a method and path, runs a send to its end with run_awaitable, then compares the
 * result with the server's request count. The cancellation tests run the send beside a timer or on
 * an io_context of their own, so that they can abandon it while the server still holds the answer.
 * The count of active requests is static in HttpClient, so a test that expects zero depends on
 * earlier requests having ended too.
 */
#include "net/http_client.h"

#include <thread>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>

#include "support/result_assertions.h"
#include "support/run_awaitable.h"
#include "support/scoped_env.h"
#include "support/scripted_http_server.h"
#include "support/self_signed_certificate.h"

namespace parlavo::net {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::run_awaitable;
using testing::ScopedEnv;
using testing::ScriptedHttpServer;
using testing::ScriptedReply;
using Clock = std::chrono::steady_clock;

// Builds a client whose requests give up after the given time. The limit must be positive, since
// create refuses zero.
HttpClient client_with_timeout(std::chrono::milliseconds timeout)
{
    auto client = HttpClient::create({.timeout = timeout});
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has to
    // return a client. If create fails, the failure is recorded and the test goes on with the
    // default client and its longer limit.
    EXPECT_TRUE(client.has_value());
    return client.value_or(HttpClient::default_client());
}

// A port on 127.0.0.1 where nothing listens any more.
std::uint16_t closed_port()
{
    // The port number is read before the local server is destroyed at the end of the function, so
    // the caller gets a port that was free to bind a moment ago and has just been given up.
    ScriptedHttpServer server;
    return server.port();
}

TEST(HttpClientFailures, TimeLimitAndRefusedConnectionAreTold)
{
    ScriptedHttpServer server;
    // The server accepts the request and then stays silent, so the client's own limit is what ends
    // the wait.
    server.script("GET", "/slow", {ScriptedReply::never()});
    auto const client = client_with_timeout(300ms);

    auto const started = Clock::now();
    auto const timed_out = run_awaitable(client.send(HttpRequest(HttpMethod::Get, server.base_url() + "/slow")));
    // Taken before the refused request below is sent, so that the bounds further down measure the
    // timeout alone.
    auto const waited = Clock::now() - started;
    auto const refused = run_awaitable(
        client.send(HttpRequest(HttpMethod::Get, "http://127.0.0.1:" + std::to_string(closed_port()) + "/")));

    ASSERT_FALSE(timed_out.has_value());
    EXPECT_EQ(timed_out.error().kind(), HttpError::Kind::Timeout);
    EXPECT_TRUE(timed_out.error().is_timeout());
    EXPECT_TRUE(timed_out.error().text().starts_with("request timed out: ")) << timed_out.error().text();
    // The lower bound shows that the client really waited: it sits 50 ms under the 300 ms limit to
    // leave some slack. The upper bound is loose, so a busy machine does not fail the test, yet
    // far below the default limit of 60 s, which would show that the configured value was ignored.
    EXPECT_GE(waited, 250ms);
    EXPECT_LT(waited, 5s);

    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), HttpError::Kind::Connect);
    EXPECT_FALSE(refused.error().is_timeout());
    EXPECT_TRUE(refused.error().text().starts_with("connection failed: ")) << refused.error().text();
}

TEST(HttpClientFailures, ClosedConnectionWithoutAnswerIsAProtocolError)
{
    ScriptedHttpServer server;
    // The server has just been started, so this request opens a new connection to it. The test
    // after this one covers the other case, a connection that was kept alive from an earlier
    // request.
    server.script("GET", "/drop", {ScriptedReply::close()});

    auto const result =
        run_awaitable(HttpClient::default_client().send(HttpRequest(HttpMethod::Get, server.base_url() + "/drop")));

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), HttpError::Kind::Protocol);
}

// A server may close a kept-alive connection after it has read the next request on it and
// before it answers. The request may have been acted on, so one that is not idempotent must
// not go out again; one that is idempotent may.
TEST(HttpClientFailures, ARequestOnAConnectionThatDiesIsResentOnlyWhenIdempotent)
{
    struct Case {
        std::string_view name;
        HttpMethod method;
        std::string_view method_text;
        // Whether the client may send the request a second time after the connection died under
        // it.
        bool resent;
    };
    Case const cases[] = {
        {"POST", HttpMethod::Post, "POST", false},
        {"PATCH", HttpMethod::Patch, "PATCH", false},
        {"GET", HttpMethod::Get, "GET", true},
        {"PUT", HttpMethod::Put, "PUT", true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedHttpServer server;
        // This first exchange succeeds and leaves a kept-alive connection behind. Without it the
        // request to /once would go out on a new connection, and the resend rule for reused ones
        // would not be reached.
        server.script("GET", "/open", {ScriptedReply::text(200, "kept open")});
        // The first request to /once gets a closed connection, a second one would get "again". The
        // POST must therefore end in an error with one request logged, while the GET must end in
        // "again" with two.
        server.script(std::string(c.method_text), "/once", {ScriptedReply::close(), ScriptedReply::text(200, "again")});
        auto const client = HttpClient::default_client();

        auto const opened = run_awaitable(client.send(HttpRequest(HttpMethod::Get, server.base_url() + "/open")));
        ASSERT_OK(opened);
        auto const result =
            run_awaitable(client.send(HttpRequest(c.method, server.base_url() + "/once").text_body("{\"n\":1}")));

        if (c.resent) {
            ASSERT_OK(result);
            EXPECT_EQ(result->text(), "again");
            // The text alone would not show that the first attempt reached the server; the count
            // of two does.
            EXPECT_EQ(server.requests_to("/once").size(), 2u);
        } else {
            ASSERT_ERROR(result);
            EXPECT_EQ(result.error().kind(), HttpError::Kind::Protocol) << result.error().text();
            EXPECT_EQ(server.requests_to("/once").size(), 1u);
        }
    }
}

// Races a request that is never answered against a 200 ms timer. The || operator cancels the loser
// and waits for it to finish before it yields a result, so a send that was slow to react to
// cancellation would show up in the elapsed time.
TEST(HttpClientFailures, LosingSelectRemovesTheRequestPromptly)
{
    using namespace asio::experimental::awaitable_operators;
    ScriptedHttpServer server;
    server.script("GET", "/never", {ScriptedReply::never()});
    auto const client = HttpClient::default_client();

    auto const started = Clock::now();
    auto const winner = run_awaitable([&]() -> asio::awaitable<std::size_t> {
        auto const executor = co_await asio::this_coro::executor;
        asio::steady_timer timer(executor, 200ms);
        HttpRequest request(HttpMethod::Get, server.base_url() + "/never");
        auto const outcome = co_await (client.send(std::move(request)) || timer.async_wait(asio::use_awaitable));
        // The index follows the order of the operands: 0 would mean that the send finished first,
        // 1 means the timer did.
        co_return outcome.index();
    }());
    auto const waited = Clock::now() - started;

    EXPECT_EQ(winner, 1u);
    EXPECT_LT(waited, 2s);
    // Checked without polling: by the time the cancelled send has completed, the client must
    // already have taken the request off its books.
    EXPECT_EQ(HttpClient::active_requests_for_testing(), 0u);
    // The server sees the client hang up: the transfer is gone, not merely ignored.
    EXPECT_TRUE(server.wait_for_closed_connections(1, 2s));
}

// Cancels one send through a cancellation slot, without a competing operation, and checks that the
// awaiter itself is resumed with the cancelled error rather than being left suspended.
TEST(HttpClientFailures, CancelledAwaiterCompletesWithCancelled)
{
    ScriptedHttpServer server;
    server.script("GET", "/never", {ScriptedReply::never()});
    auto const client = HttpClient::default_client();

    auto const result = run_awaitable([&]() -> asio::awaitable<HttpResult<HttpResponse>> {
        auto executor = co_await asio::this_coro::executor;
        asio::cancellation_signal signal;
        std::optional<HttpResult<HttpResponse>> outcome;
        // The send runs as a separate coroutine on the same executor, so that this one stays free
        // to emit the signal. The outcome travels back through the shared optional, since a
        // detached coroutine has nobody to return it to.
        asio::co_spawn(
            executor,
            [&]() -> asio::awaitable<void> {
                HttpRequest request(HttpMethod::Get, server.base_url() + "/never");
                outcome = co_await client.send(std::move(request));
            },
            asio::bind_cancellation_slot(signal.slot(), asio::detached));
        asio::steady_timer timer(executor);
        // Cancelling before the request has reached the server would test a different path. The
        // timer wait between two looks gives the executor back, without which the spawned send
        // could make no progress.
        while (server.request_count() == 0) {
            timer.expires_after(5ms);
            co_await timer.async_wait(asio::use_awaitable);
        }
        // Terminal is the type of cancellation that a coroutine started with co_spawn reacts to by
        // default.
        signal.emit(asio::cancellation_type::terminal);
        // The spawned coroutine writes to outcome and was bound to signal, both of which live in
        // this frame, so the frame must not end before the send has completed.
        while (!outcome) {
            timer.expires_after(5ms);
            co_await timer.async_wait(asio::use_awaitable);
        }
        co_return *outcome;
    }());

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), HttpError::cancelled());
    EXPECT_EQ(HttpClient::active_requests_for_testing(), 0u);
}

// Destroys the io_context while its request is still under way, then lets the answer arrive.
TEST(HttpClientFailures, AnAnswerArrivingAfterItsExecutorIsGoneIsDropped)
{
    ScriptedHttpServer server;
    // The two replies are used in order. The first is held for 300 ms, which leaves time to
    // destroy the context once the request has been seen; the second serves the request at the end
    // of the test.
    server.script("GET", "/late",
                  {ScriptedReply::text(200, "too late").after(300ms), ScriptedReply::text(200, "in time")});
    bool answered = false;
    {
        asio::io_context context;
        asio::co_spawn(
            context,
            [&]() -> asio::awaitable<void> {
                (void)co_await HttpClient::default_client().send(
                    HttpRequest(HttpMethod::Get, server.base_url() + "/late"));
                // Reached only if the coroutine is resumed after its send, so the flag shows
                // whether the answer got through.
                answered = true;
            },
            asio::detached);
        auto const deadline = Clock::now() + 5s;
        // The context is run in slices of 5 ms so that the loop can stop soon after the server has
        // logged the request, well inside the 300 ms hold.
        while (server.request_count() == 0 && Clock::now() < deadline)
            context.run_for(5ms);
        ASSERT_EQ(server.request_count(), 1u);
    }
    // The answer comes after the context that awaited it was destroyed: the HTTP thread must
    // neither post to it nor destroy the awaiting task through it.
    auto const deadline = Clock::now() + 5s;
    // The request outlives its context on the HTTP side. Waiting for the count to reach zero makes
    // sure the late answer has been dealt with before the flag is checked; otherwise the check
    // could pass merely by being early.
    while (HttpClient::active_requests_for_testing() != 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(HttpClient::active_requests_for_testing(), 0u);
    EXPECT_FALSE(answered);

    // The client goes on serving other executors.
    auto const next =
        run_awaitable(HttpClient::default_client().send(HttpRequest(HttpMethod::Get, server.base_url() + "/late")));
    ASSERT_TRUE(next.has_value()) << next.error().text();
    // "in time" is the second scripted reply, so the abandoned request did use up the first.
    EXPECT_EQ(next->text(), "in time");
}

TEST(HttpClientFailures, UntrustedCertificateIsRefused)
{
    auto const identity = testing::make_self_signed_identity();
    ScriptedHttpServer server(identity);
    server.script("GET", "/secure", {ScriptedReply::text(200, "secret")});

    auto const result =
        run_awaitable(HttpClient::default_client().send(HttpRequest(HttpMethod::Get, server.base_url() + "/secure")));

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), HttpError::Kind::Tls);
    EXPECT_NE(result.error().text().find("certificate"), std::string::npos) << result.error().text();
    // The handshake fails before any HTTP is sent, so the server must not have logged a request.
    EXPECT_EQ(server.request_count(), 0u);
}

// Proves the refusal above is about trust: a client that trusts the certificate gets in.
TEST(HttpClientFailures, TlsServerAnswersAClientThatTrustsIt)
{
    namespace http = boost::beast::http;
    // Talks to the server through Beast directly instead of HttpClient, so that a fault in the
    // client's own certificate handling cannot influence the result.
    auto const identity = testing::make_self_signed_identity();
    ScriptedHttpServer server(identity);
    server.script("GET", "/secure", {ScriptedReply::text(200, "secret")});

    asio::io_context io;
    asio::ssl::context context(asio::ssl::context::tls_client);
    // A self-signed certificate is its own issuer, so adding it as an authority is enough for the
    // chain to verify.
    context.add_certificate_authority(asio::buffer(identity.certificate_pem));
    context.set_verify_mode(asio::ssl::verify_peer);
    asio::ssl::stream<asio::ip::tcp::socket> stream(io, context);
    // verify_peer checks the chain; this callback adds the check that the certificate was made out
    // for the address connected to.
    stream.set_verify_callback(asio::ssl::host_name_verification("127.0.0.1"));
    boost::system::error_code error;
    stream.next_layer().connect({asio::ip::make_address("127.0.0.1"), server.port()}, error);
    ASSERT_FALSE(error) << error.message();
    stream.handshake(asio::ssl::stream_base::client, error);
    ASSERT_FALSE(error) << error.message();
    http::request<http::empty_body> request(http::verb::get, "/secure", 11);
    request.set(http::field::host, "127.0.0.1");
    http::write(stream, request, error);
    boost::beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(stream, buffer, response, error);
    ASSERT_FALSE(error) << error.message();
    EXPECT_EQ(response.result_int(), 200u);
    EXPECT_EQ(response.body(), "secret");
}

// Trusting a test authority adds one anchor and turns no check off.
TEST(HttpClientFailures, TestAuthorityLeavesVerificationOn)
{
    testing::TestCertificateAuthority const authority;
    HttpClientOptions options;
    options.extra_root_certificate_pem_for_testing = authority.certificate_pem();
    ASSERT_OK_AND_ASSIGN(auto const client, HttpClient::create(options));
    struct Case {
        std::string_view name;
        testing::TlsIdentity identity;
    };
    Case const cases[] = {
        {"certificate for another name", authority.issue("DNS:api.example,IP:127.0.0.2")},
        {"certificate the authority did not issue", testing::make_self_signed_identity()},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedHttpServer server(c.identity);
        server.script("GET", "/secure", {ScriptedReply::text(200, "secret")});

        auto const result = run_awaitable(client.send(HttpRequest(HttpMethod::Get, server.base_url() + "/secure")));

        ASSERT_ERROR(result);
        EXPECT_EQ(result.error().kind(), HttpError::Kind::Tls) << result.error().text();
        EXPECT_EQ(server.request_count(), 0u);
    }
}

TEST(HttpClientFailures, MalformedRequestsNeverLeave)
{
    ScriptedHttpServer server;
    struct Case {
        std::string_view name;
        HttpRequest request;
    };
    // The first two would change the header block if written out as they are: the line break would
    // start a second header, X-Injected, and the name "X-A: b" with value "c" would read as a
    // header X-A with value "b: c".
    Case const cases[] = {
        {"line break in a header value",
         HttpRequest(HttpMethod::Get, server.base_url() + "/").header("Authorization", "Bearer x\r\nX-Injected: 1")},
        {"colon in a header name", HttpRequest(HttpMethod::Get, server.base_url() + "/").header("X-A: b", "c")},
        {"empty header name", HttpRequest(HttpMethod::Get, server.base_url() + "/").header("", "c")},
        {"scheme other than http", HttpRequest(HttpMethod::Get, "file:///etc/passwd")},
        {"not a URL", HttpRequest(HttpMethod::Get, "::")},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const started = Clock::now();
        auto const result = run_awaitable(HttpClient::default_client().send(c.request));
        // Refused at once, not after the HTTP thread's next idle wake-up.
        EXPECT_LT(Clock::now() - started, 2s);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind(), HttpError::Kind::InvalidRequest) << result.error().text();
    }
    // Covers the three header cases, whose URLs point at this server; the two bad URLs have no
    // server that could count them.
    EXPECT_EQ(server.request_count(), 0u);
}

// Zero is refused when the client is created, not at the first send. The 10 s case shows that the
// refusal comes from the value and not from setting a limit at all.
TEST(HttpClientFailures, ClientRejectsANonPositiveTimeLimit)
{
    EXPECT_FALSE(HttpClient::create({.timeout = 0ms}).has_value());
    EXPECT_TRUE(HttpClient::create({.timeout = 10s}).has_value());
    EXPECT_EQ(HttpClient::default_client().options().timeout, 60s);
}

TEST(HttpClientFailures, ProxyFromTheEnvironmentCarriesTheRequest)
{
    ScriptedHttpServer proxy;
    // The proxy is already listening here, so the closed port cannot turn out to be the proxy's
    // own. As nothing answers at the target, a successful result can only have come through the
    // proxy.
    auto const target = "http://127.0.0.1:" + std::to_string(closed_port()) + "/via";
    ScopedEnv http_proxy("http_proxy", proxy.base_url().c_str());
    ScopedEnv no_proxy("no_proxy", nullptr);
    ScopedEnv no_proxy_upper("NO_PROXY", nullptr);
    // A client sends a proxy the full URL as the request target instead of the path alone, so the
    // reply is scripted under the whole URL.
    proxy.script("GET", target, {ScriptedReply::text(200, "proxied")});

    auto const result = run_awaitable(HttpClient::default_client().send(HttpRequest(HttpMethod::Get, target)));

    ASSERT_TRUE(result.has_value()) << result.error().text();
    EXPECT_EQ(result->text(), "proxied");
    ASSERT_EQ(proxy.request_count(), 1u);
    EXPECT_EQ(proxy.requests()[0].target, target);
}

}
}
