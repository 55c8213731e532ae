#include "analytics/analytics.h"

#include <memory>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "analytics/account_analytics_adapter.h"
#include "analytics/init.h"
#include "analytics_testing.h"
#include "support/fake_analytics_server.h"
#include "support/fake_token_store.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"

namespace parlavo::analytics {
namespace {

using parlavo::testing::FakeAnalyticsServer;
using parlavo::testing::FakeTokenStore;
using parlavo::testing::LogCapture;
using parlavo::testing::ManualClock;
using parlavo::testing::TempDir;
using testing::patience;
using testing::quiet_period;

// The one test of this program that installs the process's analytics; nothing else here may
// call the free functions. Its batches would go to the built-in API host, so it never lets
// twenty events queue up and never moves the clock on.
// Leaves the process without analytics again, however the test ends.
struct Uninstall {
    ~Uninstall() { uninstall_for_testing(); }
};

TEST(Analytics, CallsBeforeInitAreDroppedAndLaterOnesReachTheInstalledTracker)
{
    Uninstall const uninstall;
    FakeAnalyticsServer posthog;
    TempDir dir;
    core::AppHandle app(dir.path(), std::make_shared<FakeTokenStore>());
    ManualClock clock;
    LogCapture log;
    runtime::Runtime runtime(1);
    AccountAnalyticsAdapter account;
    CaptureService const capture{posthog.base_url(), "phc_global_test_key"};

    analytics::track("too_early", nlohmann::json::object());
    analytics::identify({{"email", "ana@example.com"}});
    analytics::set_user_id("user-early");
    analytics::set_account_properties("proxy", false);
    analytics::flush();
    account.track("sign_in", {{"method", "email"}});

    EXPECT_FALSE(posthog.http().wait_for_requests(1, quiet_period));
    EXPECT_TRUE(log.records().empty());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "settings.json"));

    init(app, runtime.executor(), clock, {}, capture);
    EXPECT_EQ(log.count("Analytics initialized"), 1u);
    auto const stored = nlohmann::json::parse(parlavo::testing::read_text_file(dir.path() / "settings.json"));
    auto const device_id = stored["analytics_device_id"].get<std::string>();

    // The user set before init was dropped: the event is the device's.
    account.track("sign_in", {{"method", "email"}});
    ASSERT_TRUE(posthog.wait_for_captures(1, patience));
    EXPECT_EQ(posthog.captures()[0]["event"], "sign_in");
    EXPECT_EQ(posthog.captures()[0]["distinct_id"], device_id);
    EXPECT_EQ(posthog.captures()[0]["properties"]["method"], "email");
    EXPECT_EQ(posthog.captures()[0]["properties"]["llm_correction_enabled"], true);

    // A second start-up call keeps the installed state.
    TempDir other_dir;
    core::AppHandle other_app(other_dir.path(), std::make_shared<FakeTokenStore>());
    init(other_app, runtime.executor(), clock, {}, capture);
    account.set_user_id("user-42");
    account.set_account_properties("proxy", false);
    account.identify({{"email", "ana@example.com"}});
    ASSERT_TRUE(posthog.wait_for_captures(2, patience));
    auto const identify = posthog.captures()[1];
    EXPECT_EQ(identify["event"], "$identify");
    EXPECT_EQ(identify["distinct_id"], "user-42");
    EXPECT_EQ(identify["properties"]["$anon_distinct_id"], device_id);
    EXPECT_EQ(log.count("Analytics initialized"), 1u);
    EXPECT_EQ(clock.sleepers(), 1u);  // one flush loop

    testing::quiesce(runtime);
}

}
}
