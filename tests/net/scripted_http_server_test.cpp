#include "support/scripted_http_server.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "net/http_client.h"
#include "support/run_awaitable.h"

// What the loopback HTTP server tells a test clock: working while it owes a client an answer,
// so that the client's time limits hold still meanwhile, and idle otherwise, so that they can
// run out.
namespace parlavo::testing {
namespace {

using namespace std::chrono_literals;

bool eventually_idle(ScriptedHttpServer const& server)
{
    for (auto const deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(1ms)) {
        if (!server.working())
            return true;
    }
    return false;
}

TEST(ScriptedHttpServer, WorksFromARequestsArrivalUntilItsAnswerIsWrittenButNotThroughAScriptedHold)
{
    ScriptedHttpServer server;
    std::promise<void> entered;
    std::promise<void> release;
    auto gate = release.get_future().share();
    server.handle("GET", "/busy", [&entered, gate](auto const&) {
        entered.set_value();
        gate.wait();
        return ScriptedReply::text(200, "done");
    });
    std::atomic<bool> ready{false};
    server.script("GET", "/held", {ScriptedReply::text(200, "late").when([&ready] { return ready.load(); }, 20s)});
    EXPECT_FALSE(server.working());

    // Each request from a thread of its own, as the program's client would make it.
    auto const get = [&server](std::string path) {
        return std::async(std::launch::async, [url = server.base_url() + path] {
            auto const reply =
                run_awaitable(net::HttpClient::default_client().send(net::HttpRequest(net::HttpMethod::Get, url)));
            return reply.has_value() ? reply->text() : reply.error().text();
        });
    };

    auto busy = get("/busy");
    ASSERT_EQ(entered.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(server.working()) << "the answer is being made";
    release.set_value();
    EXPECT_EQ(busy.get(), "done");
    EXPECT_TRUE(eventually_idle(server)) << "the answer is written";

    auto held = get("/held");
    ASSERT_TRUE(server.wait_for_requests(2, 10s));
    EXPECT_TRUE(eventually_idle(server)) << "the script holds the answer back";
    ready = true;
    EXPECT_EQ(held.get(), "late");
    EXPECT_TRUE(eventually_idle(server));
}

}
}
