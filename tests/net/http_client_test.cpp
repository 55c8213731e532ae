/*
 * Runs the HTTP client against a scripted server on this machine and checks both ends: what the
 * server recorded and what the caller got back. A small helper turns the asynchronous call into a
 * blocking one, so a test reads as request, answer, checks. Every test starts its own server,
 * which keeps recorded requests apart. Replies are either listed in advance and used up in order,
 * or computed by a handler for each request. The later tests cover completion across threads,
 * overlapping requests and stopping a transfer halfway.
 */
#include "net/http_client.h"

#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/run_awaitable.h"
#include "support/scripted_http_server.h"

namespace parlavo::net {
namespace {

using testing::run_awaitable;
using testing::ScriptedHttpServer;
using testing::ScriptedReply;

// Blocks until the answer is complete. Only a failed transfer becomes an error; a status such as
// 404 or 500 arrives as a normal response.
HttpResult<HttpResponse> send(HttpRequest request, HttpClient client = HttpClient::default_client())
{
    return run_awaitable(client.send(std::move(request)));
}

TEST(HttpClient, EachMethodReachesTheServerWithItsBody)
{
    ScriptedHttpServer server;
    // The empty method matches any method, so one handler serves the whole table. It repeats the
    // method in a header because the answer to HEAD has no body to carry it.
    server.handle("", "/echo", [](auto const& request) {
        return ScriptedReply::text(200, request.method + ":" + request.body).with_header("X-Seen", request.method);
    });

    struct Case {
        std::string_view name;
        HttpMethod method;
        // No value means the body is never set on the request, which differs from setting an empty
        // one.
        std::optional<std::string> body;
        std::string_view wire_method;
        std::string_view reply_body;
    };
    Case const cases[] = {
        {"get without body", HttpMethod::Get, std::nullopt, "GET", "GET:"},
        {"post with text", HttpMethod::Post, "hello", "POST", "POST:hello"},
        {"put with text", HttpMethod::Put, "new value", "PUT", "PUT:new value"},
        {"patch with text", HttpMethod::Patch, "patch", "PATCH", "PATCH:patch"},
        {"delete without body", HttpMethod::Delete, std::nullopt, "DELETE", "DELETE:"},
        {"head gets headers only", HttpMethod::Head, std::nullopt, "HEAD", ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the records of earlier cases would remain and the count of one below would
        // hold only for the first case.
        server.clear_requests();
        HttpRequest request(c.method, server.base_url() + "/echo");
        if (c.body)
            request.text_body(*c.body);
        auto const result = send(request);
        ASSERT_TRUE(result.has_value()) << result.error().text();
        EXPECT_EQ(result->status(), 200);
        EXPECT_EQ(result->text(), c.reply_body);
        EXPECT_EQ(result->header("x-seen"), c.wire_method);
        auto const requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, c.wire_method);
        EXPECT_EQ(requests[0].body, c.body.value_or(""));
    }
}

TEST(HttpClient, HeadersGoOutInOrderAndComeBackCaseInsensitively)
{
    ScriptedHttpServer server;
    // Two cookies under the same name check that repeated headers stay separate entries and are
    // neither merged nor overwritten.
    server.script("GET", "/h",
                  {ScriptedReply::text(200, "ok")
                       .with_header("X-Reply", "first")
                       .with_header("Set-Cookie", "a=1")
                       .with_header("Set-Cookie", "b=2")});

    auto const result = send(HttpRequest(HttpMethod::Get, server.base_url() + "/h?x=1")
                                 .header("apikey", "key")
                                 .header("X-Empty", "")
                                 .bearer_auth("token-value"));

    ASSERT_TRUE(result.has_value()) << result.error().text();
    EXPECT_EQ(result->header("x-REPLY"), "first");
    int cookies = 0;
    // The comparison gives a bool, which adds one for each match.
    for (auto const& header : result->headers())
        cookies += header_name_equals(header.name, "set-cookie");
    EXPECT_EQ(cookies, 2);

    auto const request = server.requests().at(0);
    EXPECT_EQ(request.target, "/h?x=1");
    EXPECT_EQ(request.header("apikey"), "key");
    // A header with an empty value must still reach the server, not be left out.
    EXPECT_EQ(request.header("X-Empty"), "");
    EXPECT_EQ(request.header("Authorization"), "Bearer token-value");
    std::vector<std::string> custom;
    // Picks out the headers set above, since the client adds others of its own. The names are
    // compared exactly, so this checks their spelling as well as their order.
    for (auto const& [name, value] : request.headers)
        if (name == "apikey" || name == "X-Empty" || name == "Authorization")
            custom.push_back(name);
    EXPECT_EQ(custom, (std::vector<std::string>{"apikey", "X-Empty", "Authorization"}));
}

TEST(HttpClient, JsonBodyIsCompactWithOneContentType)
{
    ScriptedHttpServer server;
    server.handle("POST", "/json", [](auto const&) { return ScriptedReply::json(201, {{"id", 7}}); });
    // The stray byte must not make the request fail: it goes out as U+FFFD, while a strict dump
    // would throw.
    nlohmann::json const body = {{"email", "a@b.c"}, {"password", "p w"}, {"bad", "\xff"}};

    auto const implicit_type = send(HttpRequest(HttpMethod::Post, server.base_url() + "/json").json_body(body));
    // Sets the content type by hand before the body. Adding the body must not add a second header
    // of that name.
    auto const explicit_type = send(HttpRequest(HttpMethod::Post, server.base_url() + "/json")
                                        .header("Content-Type", "application/json")
                                        .json_body(body));

    // Goes over pointers, since a braced list of the results themselves would copy both.
    for (auto const* result : {&implicit_type, &explicit_type}) {
        ASSERT_TRUE(result->has_value()) << result->error().text();
        EXPECT_EQ((*result)->status(), 201);
        auto const parsed = (*result)->json();
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ((*parsed)["id"], 7);
    }
    for (auto const& request : server.requests()) {
        // Keys are sorted and there are no spaces, so both requests carry the same bytes whatever
        // order the fields were given in.
        EXPECT_EQ(request.body, R"({"bad":"�","email":"a@b.c","password":"p w"})");
        int content_types = 0;
        for (auto const& [name, value] : request.headers)
            content_types += header_name_equals(name, "content-type");
        EXPECT_EQ(content_types, 1);
        EXPECT_EQ(request.header("Content-Type"), "application/json");
    }
}

TEST(HttpClient, TextBodyIsSentAsGivenWithoutFormLabelOrExpect)
{
    ScriptedHttpServer server;
    server.script("POST", "/big", {ScriptedReply::text(200)});
    server.script("POST", "/empty", {ScriptedReply::text(200)});
    // Two MiB is large enough for some HTTP libraries to send an Expect header and wait for the
    // server's go-ahead, which the client must not do. The NUL byte shows that the length is taken
    // from the string and does not end at a terminator.
    std::string big(2 * 1024 * 1024, 'x');
    big[12345] = '\0';

    ASSERT_TRUE(send(HttpRequest(HttpMethod::Post, server.base_url() + "/big").text_body(big)).has_value());
    ASSERT_TRUE(send(HttpRequest(HttpMethod::Post, server.base_url() + "/empty")).has_value());

    auto const requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].body, big);
    EXPECT_FALSE(requests[0].has_header("Content-Type"));
    EXPECT_FALSE(requests[0].has_header("Expect"));
    // A POST without a body must still announce a length of zero, so the server does not wait for
    // one.
    EXPECT_EQ(requests[1].header("Content-Length"), "0");
}

TEST(HttpClient, AnswerStatusesAreResultsNotErrors)
{
    ScriptedHttpServer server;
    // Each request takes the next reply, so this order has to match the table below.
    server.script("GET", "/s",
                  {ScriptedReply::text(404, "missing"), ScriptedReply::text(499, "odd"), ScriptedReply::text(204),
                   ScriptedReply::text(500, "boom")});
    struct Case {
        int status;
        std::string_view text;
        std::string_view body;
        bool success;
    };
    // 499 has no registered name and gets the placeholder text. 204 counts as success even though
    // its body is empty.
    Case const cases[] = {
        {404, "404 Not Found", "missing", false},
        {499, "499 <unknown status code>", "odd", false},
        {204, "204 No Content", "", true},
        {500, "500 Internal Server Error", "boom", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto const result = send(HttpRequest(HttpMethod::Get, server.base_url() + "/s"));
        ASSERT_TRUE(result.has_value()) << result.error().text();
        EXPECT_EQ(result->status(), c.status);
        EXPECT_EQ(result->status_text(), c.text);
        EXPECT_EQ(result->text(), c.body);
        EXPECT_EQ(result->is_success(), c.success);
    }
}

TEST(HttpClient, RedirectComesBackUnfollowed)
{
    ScriptedHttpServer server;
    server.script("GET", "/old", {ScriptedReply::text(302).with_header("Location", server.base_url() + "/new")});
    // Scripted so that a client which followed the redirect would get a 200. The status and the
    // request count below would then both give it away.
    server.script("GET", "/new", {ScriptedReply::text(200, "followed")});

    auto const result = send(HttpRequest(HttpMethod::Get, server.base_url() + "/old").bearer_auth("secret"));

    ASSERT_TRUE(result.has_value()) << result.error().text();
    EXPECT_EQ(result->status(), 302);
    EXPECT_EQ(result->status_text(), "302 Found");
    EXPECT_EQ(result->header("Location"), server.base_url() + "/new");
    // A single request also means the bearer token was not passed on to the second address.
    EXPECT_EQ(server.request_count(), 1u);
}

TEST(HttpClient, ResponseJsonReportsWhereParsingStopped)
{
    ScriptedHttpServer server;
    // Used up in this order by the three requests below, so each result's name must match its
    // place.
    server.script("GET", "/j",
                  {ScriptedReply::text(200, "{\"a\": tru}"), ScriptedReply::text(200, "[1] 2"),
                   ScriptedReply::text(200, " {\"a\": [1, 2]}\n")});

    auto const broken = send(HttpRequest(HttpMethod::Get, server.base_url() + "/j"));
    auto const trailing = send(HttpRequest(HttpMethod::Get, server.base_url() + "/j"));
    auto const fine = send(HttpRequest(HttpMethod::Get, server.base_url() + "/j"));

    // All three transfers succeed. The body is read as JSON only when asked for, so bad JSON shows
    // up in json() and not in the response.
    ASSERT_TRUE(broken.has_value() && trailing.has_value() && fine.has_value());
    ASSERT_FALSE(broken->json().has_value());
    // In {"a": tru} the literal takes columns 7 to 9 and the closing brace, where reading stops,
    // is column 10.
    EXPECT_EQ(broken->json().error().text(), "syntax error while parsing value - invalid literal at line 1 column 10");
    // The text starts with a complete array, but anything after the first value is an error.
    EXPECT_FALSE(trailing->json().has_value());
    ASSERT_TRUE(fine->json().has_value());
    EXPECT_EQ(*fine->json(), nlohmann::json({{"a", {1, 2}}}));
}

// The answer is handed over on the HTTP thread; nothing of the awaiting executor may be
// touched there once the handler can have run, since its owner may then destroy it (as
// run_awaitable does at once).
TEST(HttpClient, OwnerMayDestroyTheExecutorRightAfterCompletion)
{
    ScriptedHttpServer server;
    server.handle("GET", "/x", [](auto const&) { return ScriptedReply::text(200, "ok"); });
    auto const client = HttpClient::default_client();

    // The fault this guards against is a race between two threads, so a single pass could easily
    // miss it.
    for (int i = 0; i < 500; ++i) {
        auto const result = run_awaitable(client.send(HttpRequest(HttpMethod::Get, server.base_url() + "/x")));
        ASSERT_TRUE(result.has_value()) << "iteration " << i << ": " << result.error().text();
    }
}

TEST(HttpClient, ConcurrentRequestsEachGetTheirOwnAnswer)
{
    ScriptedHttpServer server;
    server.handle_prefix("GET", "/item/", [](auto const& request) {
        // Skips the six characters of "/item/". The delay follows the number modulo four: item 3
        // waits 120 ms and item 4 not at all, so answers come back out of order and a mix-up would
        // show.
        auto const n = std::stoi(request.path.substr(6));
        return ScriptedReply::text(200, request.path).after(std::chrono::milliseconds((n % 4) * 40));
    });
    auto const client = HttpClient::default_client();

    // The lambda is called inside the argument, so the closure its coroutine refers to lives until
    // run_awaitable has returned.
    auto const bodies = run_awaitable([&]() -> boost::asio::awaitable<std::vector<std::string>> {
        // Sized in advance, so each coroutine writes its own slot and the vector never moves its
        // elements.
        std::vector<std::string> results(16);
        // A plain counter, which relies on the shared executor never running two of these
        // coroutines at the same time.
        int pending = 16;
        auto executor = co_await boost::asio::this_coro::executor;
        for (int i = 0; i < 16; ++i) {
            // The index is captured by value because the loop goes on before the coroutine needs
            // it. Everything else is captured by reference, so this frame has to outlive all
            // sixteen.
            boost::asio::co_spawn(
                executor,
                [&, i]() -> boost::asio::awaitable<void> {
                    HttpRequest request(HttpMethod::Get, server.base_url() + "/item/" + std::to_string(i));
                    auto result = co_await client.send(std::move(request));
                    // An error's text goes into the slot too, so the comparison at the end prints
                    // the reason.
                    results[i] = result.has_value() ? result->text() : result.error().text();
                    --pending;
                },
                boost::asio::detached);
        }
        boost::asio::steady_timer timer(executor);
        // The coroutines are detached and nothing else waits for them. Looking every 5 ms keeps
        // this frame alive until the last has finished, while the timer leaves the executor free
        // to run them.
        while (pending > 0) {
            timer.expires_after(std::chrono::milliseconds(5));
            co_await timer.async_wait(boost::asio::use_awaitable);
        }
        co_return results;
    }());

    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(bodies[i], "/item/" + std::to_string(i));
}

TEST(HttpClient, BodyObserverSeesEveryPieceAndCanStopTheTransfer)
{
    ScriptedHttpServer server;
    std::string const body(200'000, 'b');
    server.handle("GET", "/file", [&](auto const&) { return ScriptedReply::text(200, body); });

    // Runs on the HTTP thread; the request's completion happens after its last call.
    struct Seen {
        std::size_t chunks = 0;
        std::uint64_t bytes = 0;
        // Holds a value only when the answer announced its length.
        std::optional<std::uint64_t> announced;
        int status = 0;
    };
    // Shared by the test and the observers of both clients below, so it lives as long as any of
    // them needs it.
    auto seen = std::make_shared<Seen>();
    auto observing = [&](std::uint64_t stop_after) {
        return HttpClient::create({.body_observer =
                                       [seen, stop_after](BodyChunk const& chunk) {
                                           ++seen->chunks;
                                           seen->bytes += chunk.length;
                                           // The running total already includes the piece being
                                           // reported.
                                           EXPECT_EQ(chunk.received, seen->bytes);
                                           seen->announced = chunk.announced_length;
                                           seen->status = chunk.status;
                                           // Stops only once the total goes past the limit. A
                                           // limit equal to the body size therefore lets the whole
                                           // transfer through, while 1000 stops it at the first
                                           // piece that takes the total above 1000.
                                           return chunk.received > stop_after ? BodyVerdict::Stop
                                                                              : BodyVerdict::Continue;
                                       }})
            .value();
    };

    auto const whole = send(HttpRequest(HttpMethod::Get, server.base_url() + "/file"), observing(body.size()));
    ASSERT_TRUE(whole.has_value()) << whole.error().text();
    EXPECT_EQ(whole->text(), body);
    // At 200,000 bytes the body has to arrive in several pieces, or the running total would not
    // really be tested.
    EXPECT_GT(seen->chunks, 1u);
    EXPECT_EQ(seen->bytes, body.size());
    EXPECT_EQ(seen->announced, body.size());
    EXPECT_EQ(seen->status, 200);

    *seen = {};
    // The counters were set back to zero just above, since both observers write to the same
    // record.
    auto const stopped = send(HttpRequest(HttpMethod::Get, server.base_url() + "/file"), observing(1000));
    ASSERT_FALSE(stopped.has_value());
    // A stopped transfer is an error of its own kind, never a response with a shortened body.
    EXPECT_EQ(stopped.error(), HttpError(HttpError::Kind::Cancelled, "request stopped while receiving the answer"));
    // Fewer bytes than the full body shows that the transfer really ended early and was not just
    // reported as stopped.
    EXPECT_LT(seen->bytes, body.size());
}

}
}
