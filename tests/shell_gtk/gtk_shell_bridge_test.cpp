#include <cstddef>
#include <string>
#include <thread>

#include <malloc.h>

#include <gtest/gtest.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/allocator_interface.h>
#define PARLAVO_HEAP_FROM_SANITIZER 1
#endif
#endif

#include "shell_gtk/harness/shell_harness.h"
#include "support/result_assertions.h"

namespace parlavo::testing {
namespace {

using nlohmann::json;

// Bytes the process holds in malloc's blocks now.
std::size_t heap_in_use()
{
#ifdef PARLAVO_HEAP_FROM_SANITIZER
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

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
    EXPECT_EQ(calls->value("version", json()),
              json({{"ok", false}, {"value", "Command plugin:app|version not allowed by ACL"}}));
    // Without the event grant the page gets no listener at all.
    EXPECT_EQ(harness.wait_report("stranger", "listening"), json(false));
}

TEST(GtkShellBridge, EventsFromTheProgramReachPageListenersWhateverWindowTheyAddress)
{
    SKIP_WITHOUT_DISPLAY();
    ShellHarness harness;
    ASSERT_EQ(harness.wait_report("main", "listening"), json(true));

    // From a thread of the program, as the runtime emits.
    std::thread([&] {
        EXPECT_OK(harness.shell().emit_event("native-event", {{"n", 1}, {"text", "</script>'\""}}));
    }).join();
    EXPECT_EQ(harness.wait_report("main", "native-event"),
              json({{"event", "native-event"}, {"id", 1}, {"payload", {{"n", 1}, {"text", "</script>'\""}}}}));

    ASSERT_OK(harness.shell().emit_event_to("recording-overlay", "targeted", "to the overlay"));
    EXPECT_EQ(harness.wait_report("main", "targeted-any"), json("to the overlay"));
    ASSERT_OK(harness.shell().emit_event_to("main", "targeted", "to main"));
    pump_until(
        [&] { return harness.reports("targeted-any").size() == 2 && !harness.reports("targeted-main-only").empty(); });

    // The listener that names "main" took only the event addressed to it; the one to the overlay
    // came first, so it would be the first report.
    auto main_only = harness.reports("targeted-main-only");
    ASSERT_EQ(main_only.size(), 1U);
    EXPECT_EQ(main_only.front().value, json("to main"));
}

TEST(GtkShellBridge, EventsDeliveredToAPageLeaveNothingBehindInTheProgram)
{
    SKIP_WITHOUT_DISPLAY();
    ShellHarness harness;
    ASSERT_EQ(harness.wait_report("main", "listening"), json(true));

    // Events the page listens to without a word, each carrying a large text, then one it
    // reports: the events reach the page in order, so once the report is in, every event has
    // gone out.
    constexpr int events = 200;
    std::string const text(64 * 1024, 'x');
    auto const send_batch = [&](int batch) {
        for (int event = 0; event < events; ++event)
            EXPECT_OK(harness.shell().emit_event("unheard", {{"text", text}}));
        EXPECT_OK(harness.shell().emit_event("native-event", batch));
        return pump_until([&] { return harness.reports("native-event").size() == static_cast<std::size_t>(batch); });
    };
    // The first batch fills what the libraries keep for the next one.
    ASSERT_TRUE(send_batch(1));
    std::size_t const before = heap_in_use();
    ASSERT_TRUE(send_batch(2));
    std::size_t const after = heap_in_use();

    // Kept per event, the batch would hold about 12.5 MiB.
    std::size_t const kept = after > before ? after - before : 0;
    EXPECT_LT(kept, std::size_t{events} * text.size() / 4) << kept << " bytes more in use after the second batch";
}

// A page that listens to nothing costs nothing: an event goes to a window only once its page
// has registered a listener for it, and no longer once it dropped it or loaded anew.
TEST(GtkShellBridge, EventsGoOnlyToWindowsWhosePagesListenToThem)
{
    SKIP_WITHOUT_DISPLAY();
    ShellHarness harness;
    auto overlay = test_context().config.windows.front();
    overlay.label = "recording-overlay";
    overlay.url = "overlay.html";
    ASSERT_OK(harness.shell().create_window(overlay));
    ASSERT_EQ(harness.wait_report("main", "listening"), json(true));
    ASSERT_EQ(harness.wait_report("recording-overlay", "overlay-ready"), json(true));
    auto const delivered = [&] { return harness.shell().events_delivered_for_testing("recording-overlay"); };
    // Events go out to the windows in order, each to all of them at once: once the main page
    // reported the `count`th, the overlay had its chance at it too.
    auto const send = [&](int count) {
        ASSERT_OK(harness.shell().emit_event("native-event", count));
        ASSERT_TRUE(
            pump_until([&] { return harness.reports("native-event").size() == static_cast<std::size_t>(count); }));
    };
    auto const overlay_does = [&](std::string const& step, std::string const& script) {
        harness.run_script("recording-overlay", "{ const ipc = window.__PARLAVO_IPC__; " + script
                                                    + ".then(() => ipc.invoke('report', {name: '" + step
                                                    + "', value: true})); }");
        ASSERT_EQ(harness.wait_report("recording-overlay", step), json(true)) << step;
    };

    send(1);
    EXPECT_EQ(delivered(), 0U);

    overlay_does("listening", "window.heard = ipc.listen('native-event', (e) => ipc.invoke('report', "
                              "{name: 'overlay-heard', value: e.payload})).then((id) => { window.heardId = id; })");
    send(2);
    EXPECT_EQ(harness.wait_report("recording-overlay", "overlay-heard"), json(2));
    EXPECT_EQ(delivered(), 1U);

    overlay_does("unlistened", "ipc.unlisten('native-event', window.heardId)");
    send(3);
    EXPECT_EQ(delivered(), 1U);

    overlay_does("listening-again", "ipc.listen('native-event', () => {})");
    webkit_web_view_reload(harness.web_view("recording-overlay"));
    ASSERT_TRUE(pump_until([&] { return harness.reports("overlay-ready").size() == 2; }));
    send(4);
    EXPECT_EQ(delivered(), 1U);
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
        return std::string("{const a = document.createElement('a'); a.href = '") + href + "'; a.target = '" + target
               + "'; document.body.append(a); a.click();}";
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
        harness.run_script("main",
                           "window.__PARLAVO_IPC__.invoke('report', {name: 'still-here', value: location.href});");
        EXPECT_EQ(harness.wait_report("main", "still-here"), json("parlavo-ui://localhost/index.html"));
        EXPECT_EQ(harness.system_handler().opened(), c.opened_outside);
    }
}

// Blocks the view's navigation rule, as if it had let a page or frame through.
void block_navigation_rule(WebKitWebView* view)
{
    gulong const policy = g_signal_handler_find(
        view, G_SIGNAL_MATCH_ID, g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW), 0, nullptr, nullptr, nullptr);
    ASSERT_NE(policy, 0UL);
    g_signal_handler_block(view, policy);
}

TEST(GtkShellBridge, OnlyTheTopFrameOfOurPageCallsTheApplication)
{
    SKIP_WITHOUT_DISPLAY();
    // No content policy and no navigation rule: a frame of any origin loads.
    auto context = test_context();
    context.config.content_security_policy.clear();
    ShellHarness harness(std::move(context));
    ASSERT_EQ(harness.wait_report("main", "listening"), json(true));
    WebKitWebView* view = harness.web_view("main");
    block_navigation_rule(view);

    struct Case {
        char const* name;
        char const* sandbox;  // a sandboxed frame has an origin of its own
    };
    Case const cases[] = {
        {"a frame of another origin", "allow-scripts"},
        {"a frame of our own origin", nullptr},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The frame posts to the handler as the bridge script does and tells the page the outcome.
        std::string const body = std::string("const frame = document.createElement('iframe');")
                                 + (c.sandbox ? std::string("frame.setAttribute('sandbox', '") + c.sandbox + "');" : "")
                                 +
                                 R"js(
            frame.srcdoc = `<script>
              try {
                window.webkit.messageHandlers.parlavo.postMessage({command: 'report', json: '{"name": "from-frame"}'})
                  .then(() => parent.postMessage('answered', '*'), () => parent.postMessage('refused', '*'));
              } catch (error) {
                parent.postMessage('no handler: ' + error, '*');
              }
            </script>`;
            const outcome = new Promise((resolve) => addEventListener('message', (event) => {
              if (event.source === frame.contentWindow) resolve(event.data);
            }));
            document.body.append(frame);
            const answer = await outcome;
            frame.remove();
            return answer;)js";
        auto const outcome = run_in_page(view, body);
        ASSERT_OK(outcome);
        EXPECT_EQ(*outcome, json("refused"));
        EXPECT_TRUE(harness.reports("from-frame").empty());
    }
    // The page's own calls still go through.
    harness.run_script("main", "window.__PARLAVO_IPC__.invoke('report', {name: 'top-frame', value: true});");
    EXPECT_EQ(harness.wait_report("main", "top-frame"), json(true));
}

TEST(GtkShellBridge, RemotePageCannotCallTheApplication)
{
    SKIP_WITHOUT_DISPLAY();
    ShellHarness harness;
    ASSERT_EQ(harness.wait_report("main", "listening"), json(true));
    WebKitWebView* view = harness.web_view("main");

    // As if a remote page had got into the view past the navigation rules.
    gulong const policy = g_signal_handler_find(
        view, G_SIGNAL_MATCH_ID, g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW), 0, nullptr, nullptr, nullptr);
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
