#include <thread>

#include <gtest/gtest.h>

#include "shell_gtk/harness/shell_harness.h"
#include "support/result_assertions.h"

namespace parlavo::testing {
namespace {

using nlohmann::json;

TEST(GtkShellBridge, PageCallsGetTheProgramsAnswersAndTheAdmissionsRejections)
{
    SKIP_WITHOUT_DISPLAY();
    ShellHarness harness;
    auto calls = harness.wait_report("main", "calls");
    ASSERT_TRUE(calls.has_value()) << "the page did not report its calls";

    struct Case {
        char const* name;
        json outcome;
    };
    Case const cases[] = {
        {"echo", {{"ok", true}, {"value", {{"text", "hello"}, {"list", {1, 2}}}}}},
        {"later", {{"ok", true}, {"value", "later"}}},
        {"failing", {{"ok", false}, {"value", "it failed"}}},
        {"unknown", {{"ok", false}, {"value", "Command no_such_command not found"}}},
        {"disallowed", {{"ok", false}, {"value", "Command plugin:window|show not allowed by ACL"}}},
        {"unserved", {{"ok", false}, {"value", "Command plugin:app|bundle_type not found"}}},
        {"version", {{"ok", true}, {"value", "0.1.47"}}},
        {"bytes", {{"ok", true}, {"value", 4}}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(calls->value(c.name, json()), c.outcome);
    }
}

TEST(GtkShellBridge, WindowWithoutGrantsGetsOnlyTheProgramsCommands)
{
    SKIP_WITHOUT_DISPLAY();
    ShellHarness harness;
    auto spec = test_context().config.windows.front();
    spec.label = "stranger";
    ASSERT_OK(harness.shell().create_window(spec));

    auto calls = harness.wait_report("stranger", "calls");
    ASSERT_TRUE(calls.has_value());
    EXPECT_EQ(calls->value("echo", json()).value("ok", false), true);
    EXPECT_EQ(calls->value("version", json()), json({{"ok", false}, {"value", "Command plugin:app|version not allowed by ACL"}}));
    // Without the event grant the page gets no listener at all.
    EXPECT_EQ(harness.wait_report("stranger", "listening"), json(false));
}

TEST(GtkShellBridge, EventsFromTheProgramReachPageListenersWhateverWindowTheyAddress)
{
    SKIP_WITHOUT_DISPLAY();
    ShellHarness harness;
    ASSERT_EQ(harness.wait_report("main", "listening"), json(true));

    // From a thread of the program, as the runtime emits.
    std::thread([&] { EXPECT_OK(harness.shell().emit_event("native-event", {{"n", 1}, {"text", "</script>'\""}})); })
        .join();
    EXPECT_EQ(harness.wait_report("main", "native-event"),
              json({{"event", "native-event"}, {"id", 1}, {"payload", {{"n", 1}, {"text", "</script>'\""}}}}));

    ASSERT_OK(harness.shell().emit_event_to("recording-overlay", "targeted", "to the overlay"));
    EXPECT_EQ(harness.wait_report("main", "targeted-any"), json("to the overlay"));
    ASSERT_OK(harness.shell().emit_event_to("main", "targeted", "to main"));
    pump_until([&] {
        return harness.reports("targeted-any").size() == 2 && !harness.reports("targeted-main-only").empty();
    });

    // The listener that names "main" took only the event addressed to it; the one to the overlay
    // came first, so it would be the first report.
    auto main_only = harness.reports("targeted-main-only");
    ASSERT_EQ(main_only.size(), 1U);
    EXPECT_EQ(main_only.front().value, json("to main"));
}

TEST(GtkShellBridge, PageEventsReachInProcessListenersOnTheUiThread)
{
    SKIP_WITHOUT_DISPLAY();
    ShellHarness harness;
    std::vector<std::string> payloads;
    bool on_ui_thread = false;
    auto const ui_thread = std::this_thread::get_id();
    harness.shell().listen_event("page-event", [&](std::string const& payload) {
        payloads.push_back(payload);
        on_ui_thread = std::this_thread::get_id() == ui_thread;
    });

    ASSERT_TRUE(pump_until([&] { return !payloads.empty(); }));
    EXPECT_EQ(json::parse(payloads.front()), json({{"from", "/index.html"}}));
    EXPECT_TRUE(on_ui_thread);
}

TEST(GtkShellBridge, PolicyAdmitsTheModuleAndHashedInlineScriptAndRefusesAChangedOne)
{
    SKIP_WITHOUT_DISPLAY();
    ShellHarness harness;
    EXPECT_EQ(harness.wait_report("main", "inline-hashed"), json(true));
    EXPECT_EQ(harness.wait_report("main", "module-ran"), json(true));
    // The element form of the directive, which the page's policy does not set, falls back to script-src.
    EXPECT_EQ(harness.wait_report("main", "csp-violation"), json("script-src-elem"));
    // The module runs after the inline scripts: by the time it is done, the changed one had its turn.
    ASSERT_EQ(harness.wait_report("main", "listening"), json(true));
    EXPECT_TRUE(harness.reports("inline-changed").empty());
}

TEST(GtkShellBridge, NavigationNeverLeavesTheApplicationsPages)
{
    SKIP_WITHOUT_DISPLAY();
    struct Case {
        char const* name;
        char const* script;
        std::vector<std::string> opened_outside;
    };
    auto const link = [](char const* href, char const* target) {
        return std::string("{const a = document.createElement('a'); a.href = '") + href + "'; a.target = '" +
               target + "'; document.body.append(a); a.click();}";
    };
    std::string const web_link = link("https://parlavo.example/help", "");
    std::string const new_window_link = link("https://parlavo.example/terms", "_blank");
    std::string const mail_link = link("mailto:help@parlavo.example", "");
    std::string const file_link = link("file:///etc/passwd", "");
    Case const cases[] = {
        {"a script's redirect is refused", "location.href = 'https://remote.example/';", {}},
        {"a followed web link opens outside", web_link.c_str(), {"https://parlavo.example/help"}},
        {"a new-window link opens outside", new_window_link.c_str(), {"https://parlavo.example/terms"}},
        {"a mail link opens outside", mail_link.c_str(), {"mailto:help@parlavo.example"}},
        {"a file link is refused", file_link.c_str(), {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ShellHarness harness;
        ASSERT_EQ(harness.wait_report("main", "listening"), json(true));
        harness.run_script("main", c.script);
        pump_for(std::chrono::milliseconds(500));
        harness.run_script("main", "window.__PARLAVO_IPC__.invoke('report', {name: 'still-here', value: location.href});");
        EXPECT_EQ(harness.wait_report("main", "still-here"), json("parlavo-ui://localhost/index.html"));
        EXPECT_EQ(harness.system_handler().opened(), c.opened_outside);
    }
}

TEST(GtkShellBridge, RemotePageCannotCallTheApplication)
{
    SKIP_WITHOUT_DISPLAY();
    ShellHarness harness;
    ASSERT_EQ(harness.wait_report("main", "listening"), json(true));
    WebKitWebView* view = harness.web_view("main");

    // As if a remote page had got into the view past the navigation rules.
    gulong const policy = g_signal_handler_find(view, G_SIGNAL_MATCH_ID, g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW),
                                                0, nullptr, nullptr, nullptr);
    ASSERT_NE(policy, 0UL);
    g_signal_handler_block(view, policy);
    webkit_web_view_load_html(view, R"(<script>
        const bridge = typeof window.__PARLAVO_IPC__;
        window.webkit.messageHandlers.parlavo.postMessage({command: 'report', json: '{"name": "remote"}'})
          .then(() => { document.title = 'answered'; }, () => { document.title = 'refused, bridge ' + bridge; });
      </script>)",
                              "https://remote.example/");
    auto const title = [&] {
        char const* text = webkit_web_view_get_title(view);
        return std::string(text ? text : "");
    };
    pump_until([&] { return title() == "answered" || title().starts_with("refused"); });
    // The bridge script is not even injected into a page of another origin.
    EXPECT_EQ(title(), "refused, bridge undefined");
    EXPECT_TRUE(harness.reports("remote").empty());
}

}
}
