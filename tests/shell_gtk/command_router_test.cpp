/*
 * Drives the command router with a recorded reply in place of a page and compares the outcome of
 * each call. Plain names go to the program's invoke handler from whichever window they come, while
 * names of the form plugin:facility|command must first pass the capability set and then find a
 * registered handler. Grants and handlers are deliberately mismatched, so that a refused call and
 * a missing handler can be told apart by their texts.
 */
#include <stdexcept>

#include <gtest/gtest.h>

#include "shell/gtk/command_router.h"
#include "support/fake_shell.h"

namespace parlavo::testing {
namespace {

// The router alone, without a display: where each call goes and the text of each refusal.
TEST(CommandRouter, AdmitsFacilityCommandsOnlyAsGrantedAndAlwaysAnswers)
{
    std::map<std::string, shell::CommandGrant, std::less<>> allowed;
    allowed.emplace("plugin:app|version", shell::CommandGrant{.windows = {"main", "recording-*"}});
    allowed.emplace("plugin:app|bundle_type", shell::CommandGrant{.windows = {"main"}});
    shell::gtk::CommandRouter router{shell::CapabilitySet(std::move(allowed))};
    // Returning false tells the router that the program does not know the command, which becomes
    // the "not found" answer. The exception must be caught by the router, and its text "boom" does
    // not appear in the expected reply.
    router.set_invoke_handler([](shell::CommandCall& call) {
        if (call.command == "throws")
            throw std::runtime_error("boom");
        if (call.command != "get_settings")
            return false;
        call.reply->resolve("settings");
        return true;
    });
    // Facility and name are registered separately and reached as "plugin:app|version".
    router.add_facility_command("app", "version", [](shell::CommandCall& call) { call.reply->resolve("0.1.47"); });
    // Has a handler but no grant, the reverse of bundle_type above, so the refusal must come from
    // the grant check.
    router.add_facility_command("window", "show", [](shell::CommandCall& call) { call.reply->resolve("shown"); });

    struct Case {
        char const* name;
        char const* command;
        char const* window;
        bool resolved;
        // The resolved value on success, or the refusal text on failure.
        nlohmann::json value;
    };
    Case const cases[] = {
        {"program command from any window", "get_settings", "stranger", true, "settings"},
        {"unknown program command", "get_setings", "main", false, "Command get_setings not found"},
        {"a throwing command fails the call", "throws", "main", false, "Command throws failed"},
        {"granted facility command", "plugin:app|version", "main", true, "0.1.47"},
        {"granted by a window pattern", "plugin:app|version", "recording-overlay", true, "0.1.47"},
        {"window outside the grant", "plugin:app|version", "devlog", false,
         "Command plugin:app|version not allowed by ACL"},
        {"served but never granted", "plugin:window|show", "main", false,
         "Command plugin:window|show not allowed by ACL"},
        {"granted but not served", "plugin:app|bundle_type", "main", false, "Command plugin:app|bundle_type not found"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The reply is shared between the test and the call, so the answer can still be read once
        // dispatch returns.
        auto reply = std::make_shared<RecordedReply>();
        shell::CommandCall call{c.command, nlohmann::json::object(), c.window, reply};
        router.dispatch(call);
        auto answer = reply->answer();
        // Each case must be answered by the time dispatch returns, refusals included; stopping
        // here also protects the dereferences below.
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->resolved, c.resolved);
        EXPECT_EQ(answer->value, c.value);
    }
}

}
}
