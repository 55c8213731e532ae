/*
 * Runs status and small utility commands by name through the fixture and checks the JSON they
 * answer. resolved gives the value of a command that succeeds, rejected the error text of one that
 * fails; a comparison with nullptr expects JSON null, the answer of commands with nothing to
 * report. Several tests change the fixture's state between two calls, such as the network monitor
 * or the system handler, and ask again to see the answer follow.
 */
#include <gtest/gtest.h>

#include "core/recording_guard.h"
#include "fixture/command_fixture.h"
#include "support/log_capture.h"

namespace parlavo::commands::test {
namespace {

class StatusCommands : public CommandFixture { };

TEST_F(StatusCommands, SmallAnswers)
{
    EXPECT_EQ(resolved("get_platform"), "linux");
    EXPECT_EQ(resolved("check_input_monitoring"), true);
    EXPECT_EQ(resolved("open_input_monitoring_settings"), nullptr);
    EXPECT_EQ(resolved("check_accessibility"), true);
    EXPECT_EQ(resolved("get_pipeline_state"), "Idle");
    // The command that opens the input monitoring settings answered null above without having the
    // system handler open anything.
    EXPECT_TRUE(system_handler.opened().empty());
}

TEST_F(StatusCommands, SystemLocaleFallsBackToEnglish)
{
    EXPECT_EQ(resolved("get_system_locale"), "pt-BR");
    ui_language.reset();
    EXPECT_EQ(resolved("get_system_locale"), "en");
}

TEST_F(StatusCommands, NetworkStatusFollowsTheMonitor)
{
    EXPECT_EQ(resolved("get_network_status"), true);
    harness.network.exchange_online(false);
    EXPECT_EQ(resolved("get_network_status"), false);
}

TEST_F(StatusCommands, TrackEventPassesPropertiesThroughNullIncluded)
{
    EXPECT_EQ(resolved("track_event", {{"eventName", "onboarding_step_completed"}, {"properties", {{"step", 2}}}}),
              nullptr);
    EXPECT_EQ(resolved("track_event", {{"eventName", "opened"}, {"properties", nullptr}}), nullptr);
    EXPECT_EQ(analytics.tracked("onboarding_step_completed"), (std::vector<nlohmann::json>{{{"step", 2}}}));
    // A null properties value is recorded as one event holding JSON null. Were the event dropped,
    // the vector would be empty and the comparison would fail.
    EXPECT_EQ(analytics.tracked("opened"), (std::vector<nlohmann::json>{nullptr}));
}

TEST_F(StatusCommands, FrontendMessagesAreLoggedUnderTheCommandsTarget)
{
    // Has to exist before the command runs, or the record searched for below would be missed.
    testing::LogCapture logs;
    EXPECT_EQ(resolved("log_from_frontend", {{"message", "view drawn"}}), nullptr);
    auto const records = logs.records();
    auto found = std::find_if(records.begin(), records.end(),
                              [](auto const& record) { return record.message == "[frontend] view drawn"; });
    ASSERT_NE(found, records.end());
    EXPECT_EQ(found->level, devlog::Level::Info);
    EXPECT_EQ(found->target, "parlavo_lib::commands");
}

TEST_F(StatusCommands, StyleCatalogueHasSixCategories)
{
    auto const catalogue = resolved("get_style_categories");
    // A JSON object has a size too, so the type is settled before the six entries are counted.
    ASSERT_TRUE(catalogue.is_array());
    EXPECT_EQ(catalogue.size(), 6u);
    for (auto const& category : catalogue) {
        EXPECT_TRUE(category.contains("id"));
        EXPECT_TRUE(category["styles"].is_array());
    }
}

TEST_F(StatusCommands, AccessibilitySettingsOpenThroughTheSystemHandler)
{
    EXPECT_EQ(resolved("open_accessibility_settings"), nullptr);
    EXPECT_EQ(system_handler.opened(), std::vector<std::string>{"ms-settings:easeofaccess"});

    // From here on the handler fails, and its own text has to come through at the end of the
    // command's error.
    system_handler.fail_with("No settings application on this desktop");
    EXPECT_EQ(rejected("open_accessibility_settings"),
              "Config error: Failed to open System Settings: No settings application on this desktop");
}

TEST_F(StatusCommands, PipelineStateIsReadWithoutWaiting)
{
    on_runtime(orchestrator->set_state(pipeline::PipelineState::Processing));
    EXPECT_EQ(resolved("get_pipeline_state"), "Processing");
    on_runtime(orchestrator->reset_to_idle());
    EXPECT_EQ(resolved("get_pipeline_state"), "Idle");
}

}
}
