/*
 * Checks the layer between the page and the commands: the exact text of each refusal, and when an
 * accepted command answers. The table rows go through Bridge::invoke, which hands a call straight
 * to invoke_handler and waits on a recorded reply, while the later tests use the fixture's shell
 * and helpers. Rows may take an object out of the shared context, so the loop saves it before the
 * call and puts it back afterwards.
 */
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "commands/dispatcher.h"
#include "fixture/command_fixture.h"

namespace parlavo::commands::test {
namespace {

using Payload = shell::CommandPayload;

// One refused call. The text is the entire rejection value, and a row without an unmanage step
// runs on the complete context.
struct BridgeCase {
    std::string_view name;
    std::string command;
    Payload payload;
    std::string text;
    std::function<void(CommandContext&)> unmanage = {};
};

// An array in place of the argument object is reported as a missing key, not as a wrong type. The
// state texts use their own field names: `netMonitor` stands for the context's network member and
// `authMgr` for auth. In the last row the arguments are missing too, yet the text names the state,
// which shows the order of the two checks.
BridgeCase const bridge_cases[] = {
    {.name = "unknown name",
     .command = "get_setting",
     .payload = nlohmann::json::object(),
     .text = "Command get_setting not found"},
    {.name = "names are case-sensitive",
     .command = "Get_settings",
     .payload = nlohmann::json::object(),
     .text = "Command Get_settings not found"},
    {.name = "missing first key",
     .command = "sign_in_with_email",
     .payload = nlohmann::json{{"password", "secret"}},
     .text = "command sign_in_with_email missing required key email"},
    {.name = "missing any-JSON key",
     .command = "track_event",
     .payload = nlohmann::json{{"eventName", "opened"}},
     .text = "command track_event missing required key properties"},
    {.name = "argument object is not an object",
     .command = "log_from_frontend",
     .payload = nlohmann::json::array({"hello"}),
     .text = "command log_from_frontend missing required key message"},
    {.name = "number where a text belongs",
     .command = "sign_in_with_email",
     .payload = nlohmann::json{{"email", "ana@example.com"}, {"password", 5}},
     .text = "invalid args `password` for command `sign_in_with_email`: invalid type: integer `5`, expected a string"},
    {.name = "null where a text belongs",
     .command = "update_profile",
     .payload = nlohmann::json{{"firstName", nullptr}, {"lastName", "Silva"}},
     .text = "invalid args `firstName` for command `update_profile`: invalid type: null, expected a string"},
    {.name = "settings without hotkey",
     .command = "save_settings",
     .payload = nlohmann::json{{"settings", {{"llm_enabled", true}}}},
     .text = "invalid args `settings` for command `save_settings`: missing field `hotkey`"},
    {.name = "bytes payload for a command with arguments",
     .command = "log_from_frontend",
     .payload = std::vector<std::uint8_t>{1, 2, 3},
     .text = "command log_from_frontend expected a value for key message but the IPC call used a bytes payload"},
    {.name = "pipeline not managed",
     .command = "get_pipeline_state",
     .payload = nlohmann::json::object(),
     .text = "state not managed for field `pipeline` on command `get_pipeline_state`. You must call `.manage()` "
             "before using this command",
     .unmanage = [](CommandContext& c) { c.pipeline = nullptr; }},
    {.name = "network monitor not managed",
     .command = "get_network_status",
     .payload = nlohmann::json::object(),
     .text = "state not managed for field `netMonitor` on command `get_network_status`. You must call `.manage()` "
             "before using this command",
     .unmanage = [](CommandContext& c) { c.network.reset(); }},
    {.name = "managed objects are checked before the page's arguments",
     .command = "sign_up_with_email",
     .payload = nlohmann::json::object(),
     .text = "state not managed for field `authMgr` on command `sign_up_with_email`. You must call `.manage()` "
             "before using this command",
     .unmanage = [](CommandContext& c) { c.auth = nullptr; }},
};

class Bridge : public CommandFixture {
protected:
    // Sends one call past the shell and returns its answer, whether resolved or rejected.
    testing::RecordedReply::Answer invoke(std::string command, Payload payload)
    {
        // The reply is shared with the call because a command may answer from a task after
        // invoke_handler has returned.
        auto reply = std::make_shared<testing::RecordedReply>();
        shell::CommandCall call{std::move(command), std::move(payload), "main", reply};
        // A false result means that no command has this name and nothing has answered, so the
        // rejection is made here. The "not found" texts of the first two rows therefore come from
        // this method and not from the dispatcher.
        if (!invoke_handler(*context, call))
            reply->reject(nlohmann::json("Command " + call.command + " not found"));
        // The limit turns a command that does not answer into a test failure, through the
        // exception below, instead of a hang.
        auto answer = reply->wait(20s);
        if (!answer.has_value())
            throw std::runtime_error("no answer");
        return *answer;
    }
};

TEST_F(Bridge, RejectsWithItsOwnTexts)
{
    for (auto const& row : bridge_cases) {
        SCOPED_TRACE(row.name);
        // Copies are taken before the row may clear a member. Without the restore at the end of
        // the loop, later rows would be refused for the missing object and not for their own
        // reason.
        auto saved_pipeline = context->pipeline;
        auto saved_auth = context->auth;
        auto saved_network = context->network;
        if (row.unmanage)
            row.unmanage(*context);
        auto const answer = invoke(row.command, row.payload);
        EXPECT_FALSE(answer.resolved);
        // The rejection must be a bare JSON string, equal to the row's text in full.
        EXPECT_EQ(answer.value, nlohmann::json(row.text));
        context->pipeline = saved_pipeline;
        context->auth = saved_auth;
        context->network = saved_network;
    }
    // None of the refused calls reached a service or a facility.
    EXPECT_EQ(auth_server.http().request_count(), 0u);
    EXPECT_TRUE(analytics.calls().empty());
}

TEST_F(Bridge, RefusedSettingsLeaveTheStoreAlone)
{
    // The stored llm_enabled is false and the refused object says true, so even a partial save
    // would show up in the comparison at the end.
    write_stored_settings({{"hotkey", "F7"}, {"llm_enabled", false}});
    auto const before = stored_settings();
    EXPECT_EQ(rejected("save_settings", {{"settings", {{"llm_enabled", true}}}}),
              "invalid args `settings` for command `save_settings`: missing field `hotkey`");
    EXPECT_EQ(stored_settings(), before);
}

TEST_F(Bridge, DirectCommandsAnswerBeforeTheDispatcherReturns)
{
    auto reply = shell.invoke("get_platform", nlohmann::json::object());
    // Reads the answer without waiting. It must already be there when invoke returns, so this
    // fails if the command answers later from a task.
    auto const answer = reply->answer();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->value, "linux");
}

TEST_F(Bridge, TaskCommandsAnswerFromTheRuntime)
{
    auto reply = shell.invoke("check_accessibility", nlohmann::json::object());
    // Waits, unlike the test above, since a task may answer after invoke has returned.
    auto const answer = reply->wait(20s);
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->resolved);
    EXPECT_EQ(answer->value, true);
}

TEST_F(Bridge, RestartGetsNoAnswer)
{
    auto reply = shell.invoke("restart_app", nlohmann::json::object());
    EXPECT_TRUE(shell.restart_requested());
    // The absence of an answer can only be shown by letting the time run out, so a passing run
    // spends the full 200 ms here.
    EXPECT_FALSE(reply->wait(200ms).has_value());
}

}
}
