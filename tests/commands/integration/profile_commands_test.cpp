/*
 * Drives the profile, support, usage and history commands through the shell and checks both sides
 * of each backend call: the answer a page gets and the HTTP request the scripted API recorded. The
 * backend tests share a few command descriptions that hold a command's name and arguments together
 * with the method and path it should reach. A scripted reply has to be in place before its command
 * runs, and the recorded requests are read afterwards. The history test needs no backend: it
 * appends an entry through the settings code, reads and clears it by command, and then looks at
 * the file on disk.
 */
#include <gtest/gtest.h>

#include "fixture/command_fixture.h"
#include "settings/history.h"

namespace parlavo::commands::test {
namespace {

class BackendCommands : public CommandFixture { };

// Joins what a page sends (command, args) to what the API should see (method, path), so one table
// row can both script the endpoint and check the request that arrived there.
struct CommandCall {
    std::string command;
    std::string method;
    std::string path;
    nlohmann::json args;
};

CommandCall const get_profile{"get_profile", "GET", "/v1/profile", nlohmann::json::object()};
// The argument names are in camel case here, while the body sent to the API uses first_name and
// last_name, as the request body test below checks.
CommandCall const update_profile{"update_profile", "PUT", "/v1/profile", {{"firstName", "Ana"}, {"lastName", "Silva"}}};
CommandCall const send_support{"send_support_message",
                               "POST",
                               "/v1/support",
                               {{"requestType", "bug"}, {"message", ""}}};
CommandCall const get_usage{"get_usage", "GET", "/v1/usage", nlohmann::json::object()};

TEST_F(BackendCommands, SignedOutSendsNothing)
{
    for (auto const& call : {get_profile, update_profile, send_support, get_usage}) {
        SCOPED_TRACE(call.command);
        EXPECT_EQ(rejected(call.command, call.args), "Config error: Not signed in");
    }
    // Counted once after the loop, so a request from any of the four commands fails the test even
    // if its rejection text was right.
    EXPECT_EQ(api.http().request_count(), 0u);
}

TEST_F(BackendCommands, AnswersAndFailures)
{
    struct Case {
        std::string_view name;
        CommandCall call;
        testing::ScriptedReply reply;
        bool resolved;
        nlohmann::json value;  // the reply, or the rejection text (a prefix when it ends in ": ")
    };
    // The rows mark the edges of what counts as success: 204 and 299 resolve to null, while 300 is
    // already a failure. A refusal puts the reply body after the colon unchanged, so a 404 with
    // {"error":"no profile"} ends in exactly that text. A 200 whose body does not parse is
    // rejected with a parse message, yet the text null is valid JSON and resolves.
    Case const cases[] = {
        {"profile as received",
         get_profile,
         testing::ScriptedReply::json(200, {{"email", "a@b.c"}, {"first_name", "Ana"}, {"extra", 1}}),
         true,
         {{"email", "a@b.c"}, {"first_name", "Ana"}, {"extra", 1}}},
        {"profile null", get_profile, testing::ScriptedReply::text(200, "null"), true, nullptr},
        {"profile empty body", get_profile, testing::ScriptedReply::text(200, ""), false,
         "Config error: Failed to parse profile: "},
        {"profile refused", get_profile, testing::ScriptedReply::text(404, R"({"error":"no profile"})"), false,
         R"(Config error: Profile fetch failed: {"error":"no profile"})"},
        {"profile updated", update_profile, testing::ScriptedReply::text(204), true, nullptr},
        {"profile update refused", update_profile, testing::ScriptedReply::text(300, "moved"), false,
         "Config error: Profile update failed: moved"},
        {"support sent", send_support, testing::ScriptedReply::text(299), true, nullptr},
        {"support refused", send_support, testing::ScriptedReply::text(401, R"({"error":"expired"})"), false,
         R"(Config error: Support request failed: {"error":"expired"})"},
        {"usage as received",
         get_usage,
         testing::ScriptedReply::json(200, {{"usage", {{"dictation_count", 3}}}}),
         true,
         {{"usage", {{"dictation_count", 3}}}}},
        {"usage refused with empty body", get_usage, testing::ScriptedReply::text(401), false,
         "Config error: Usage fetch failed: "},
        {"usage not JSON", get_usage, testing::ScriptedReply::text(200, "<html>"), false,
         "Config error: Failed to parse usage: "},
        {"support without answer", send_support, testing::ScriptedReply::never(), false,
         "Config error: Support request failed: "},
    };
    // One session serves all rows, so each request is expected to carry this same access token.
    auto const tokens = sign_in();
    for (auto const& row : cases) {
        SCOPED_TRACE(row.name);
        // Requests of the previous row are dropped first; otherwise the check for exactly one
        // request would count them too.
        api.http().clear_requests();
        api.http().script(row.call.method, row.call.path, {row.reply});
        auto const answer = call(row.call.command, row.call.args);
        EXPECT_EQ(answer.resolved, row.resolved);
        // Parser and transport messages vary, so those rows fix only the text up to the colon.
        // "Config error: Usage fetch failed: " also takes this branch, although its reply body is
        // empty.
        if (row.value.is_string() && row.value.get<std::string>().ends_with(": ")) {
            // get<std::string>() throws on a value of another kind, so a wrong answer has to stop
            // the test here.
            ASSERT_TRUE(answer.value.is_string());
            EXPECT_TRUE(answer.value.get<std::string>().starts_with(row.value.get<std::string>())) << answer.value;
        } else {
            EXPECT_EQ(answer.value, row.value);
        }
        // A loaded server may read the request only after the client has given up on it.
        EXPECT_TRUE(api.http().wait_for_requests(1, 5s));
        auto const requests = api.http().requests_to(row.call.path);
        // Stops before requests[0] is read from an empty list.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, row.call.method);
        EXPECT_EQ(requests[0].header("Authorization"), "Bearer " + tokens.access_token);
    }
}

TEST_F(BackendCommands, RequestBodiesCarryTheArgumentsUnchanged)
{
    sign_in();
    api.http().script("PUT", "/v1/profile", {testing::ScriptedReply::text(200)});
    api.http().script("POST", "/v1/support", {testing::ScriptedReply::text(200)});
    // An empty name and one with outer spaces show that the values are neither trimmed nor dropped
    // on the way.
    resolved(update_profile.command, {{"firstName", ""}, {"lastName", " Silva "}});
    resolved(send_support.command, send_support.args);
    // The body is compared as text, so key order matters: nlohmann::json sorts object keys, which
    // puts message before type although requestType comes first in the arguments.
    EXPECT_EQ(api.http().requests_to("/v1/profile")[0].body, R"({"first_name":"","last_name":" Silva "})");
    EXPECT_EQ(api.http().requests_to("/v1/support")[0].body, R"({"message":"","type":"bug"})");
}

TEST_F(BackendCommands, HistoryIsReadAndCleared)
{
    EXPECT_EQ(resolved("get_history"), (nlohmann::json{{"entries", nlohmann::json::array()}}));
    // The entry is written through the settings code rather than by a command, so the read that
    // follows has to pick up a change made outside the commands.
    ASSERT_TRUE(
        settings::append_dictation_entry(harness.app, {.id = "1", .timestamp = "t", .text = "hello"}).has_value());
    auto const history = resolved("get_history");
    ASSERT_EQ(history["entries"].size(), 1u);
    EXPECT_EQ(history["entries"][0]["text"], "hello");

    EXPECT_EQ(resolved("clear_history"), nullptr);
    EXPECT_EQ(resolved("get_history"), (nlohmann::json{{"entries", nlohmann::json::array()}}));
    // Reading the file shows that the clear reached the disk and was not just a change in memory.
    // The empty list stays under its dictation_history key instead of the key or the file being
    // removed.
    auto const file = nlohmann::json::parse(testing::read_text_file(harness.dir.path() / "history.json"));
    EXPECT_EQ(file["dictation_history"], (nlohmann::json{{"entries", nlohmann::json::array()}}));
}

}
}
