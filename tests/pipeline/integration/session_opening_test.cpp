/*
 * Starts dictations against fake desktop, API and speech services and checks what the session
 * record holds while the recording runs, then which speech connections were opened. The table
 * tests call run() once per case, reading the record between press() and stop_recording(), when
 * the start has filled it in. The fakes belong to the fixture and outlive a single run(), so
 * connections add up over the cases and are counted after the loop. The warm-up tests call the
 * orchestrator directly, without a dictation, and follow the connections it opens and drops.
 */
#include <gtest/gtest.h>

#include "dictation_fixture.h"

namespace parlavo::pipeline {
namespace {

using namespace test;

// Serves both as the executable registered for window 9 and as the expected target_app, so the
// record has to carry the path unchanged.
std::string const code_editor = "/usr/share/code/code.exe";

// Adds a code editor window and a focused text field to the base fixture. Tests that need another
// field or another answer from the service replace these defaults before they press.
class SessionOpeningTest : public DictationFixture {
protected:
    SessionOpeningTest()
    {
        harness.foreground.add_window(platform::WindowId{9}, {.pid = 900, .executable = code_editor});
        // Equal start and end mean a caret with nothing selected: offset 10 is just after "int
        // main()". The pid matches window 9, so field and window belong to one program.
        harness.accessibility->set_focused(
            testing::FakeAccessibility::Field{.text = "int main() { return 0; } // the text around the caret",
                                              .selection_start = 10,
                                              .selection_end = 10,
                                              .pid = 900});
        // Sessions without a script of their own get an answer to the end of the stream but no
        // words, so the stops in the table tests can finish without any text.
        speech.set_default_script({.on_end_frame = {SpeechAction::finished()}});
    }
};

TEST_F(SessionOpeningTest, TheRecordHoldsWhatTheStopNeeds)
{
    struct Case {
        std::string_view name;
        bool correction;
        bool vibe_coding;
        bool code_target;
        bool code_aware;
    };
    // code_aware is expected exactly when vibe coding is on and the target is the code editor. The
    // third row has vibe coding on but targets window 7 and expects false; the last has correction
    // off and still expects true, so correction must play no part in it.
    Case const cases[] = {
        {"correction in a code editor with vibe coding", true, true, true, true},
        {"vibe coding off", true, false, true, false},
        {"not a code editor", true, true, false, false},
        {"correction off", false, true, true, true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        harness.foreground.set_active(platform::WindowId{c.code_target ? 9u : 7u});
        run([&](PipelineOrchestrator& orchestrator) -> asio::awaitable<void> {
            auto settings = harness.signed_in();
            settings.llm_enabled = c.correction;
            settings.vibe_coding.enabled = c.vibe_coding;
            EXPECT_OK(co_await press(orchestrator, settings));
            // Read before the stop, while the recording is still running.
            auto const& session = orchestrator.session_for_testing();
            // ASSERT_TRUE can't be used here, because it expands to a plain return, which a
            // coroutine does not allow. The check is therefore repeated as an if, which keeps the
            // lines below from reading an empty optional.
            EXPECT_TRUE(session.has_value());
            if (session) {
                EXPECT_EQ(session->target_app, c.code_target ? code_editor : editor);
                EXPECT_EQ(session->llm_enabled, c.correction);
                // The prompt is prepared at the start, and only when correction is on; with it off
                // the record must hold none.
                EXPECT_EQ(session->system_prompt.has_value(), c.correction);
                EXPECT_EQ(session->code_aware, c.code_aware);
                EXPECT_EQ(session->api_base, api.base_url());
                EXPECT_EQ(session->access_token, settings.access_token);
                EXPECT_TRUE(session->proxy_mode);
                EXPECT_TRUE(session->stt_stop.has_value());
            }
            EXPECT_OK(co_await orchestrator.stop_recording(settings));
        });
    }
    // Every session's configuration carries the speech context and the capture's rate; the
    // connections warmed for the next dictation carry none.
    std::size_t sessions = 0;
    for (auto const& connection : speech.connections()) {
        if (!connection.config())
            continue;
        ++sessions;
        auto const config = nlohmann::json::parse(*connection.config());
        EXPECT_TRUE(config.contains("context"));
        EXPECT_EQ(config["sample_rate"], 48000);
        EXPECT_EQ(connection.header("Authorization"), "Bearer stt-test-credential");
    }
    // One per case. Without this count the loop above would also pass if no connection had
    // received a configuration.
    EXPECT_EQ(sessions, 4u);
}

// What the start learns from the target window's class: a terminal's highlighted output is
// no selection to continue, and a program run by an interpreter is known by its class.
TEST_F(SessionOpeningTest, TheTargetWindowsClassCounts)
{
    struct Case {
        std::string_view name;
        std::string executable;
        std::string window_class;
        std::optional<std::string> selected;
        bool code_aware;
    };
    // The two python rows share one executable and differ only in window class, so their different
    // results can only come from the class. The selection is the same in each row as well: a
    // missing selected text means the start dropped it.
    Case const cases[] = {
        {"text editor", "/usr/bin/mousepad", "Mousepad", "make clean\n", false},
        {"terminal", "/usr/bin/xterm", "XTerm", std::nullopt, true},
        {"terminal run by python", "/usr/bin/python3.11", "Terminator", std::nullopt, true},
        {"other program run by python", "/usr/bin/python3.11", "Meld", "make clean\n", false},
    };
    // Raised before use, so the cases get windows 21 to 24 and none inherits the class of the one
    // before.
    std::uint64_t window = 20;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ++window;
        harness.foreground.add_window(platform::WindowId{window},
                                      {.pid = 2000, .executable = c.executable, .window_class = c.window_class});
        harness.foreground.set_active(platform::WindowId{window});
        // No field the accessibility service can read; the desktop's primary selection holds
        // what was last highlighted.
        harness.accessibility->set_focused(std::nullopt);
        harness.clipboard.set_selection("make clean\n");
        run([&](PipelineOrchestrator& orchestrator) -> asio::awaitable<void> {
            auto settings = harness.signed_in();
            // Needed for code_aware to be true at all, as the "vibe coding off" row of the test
            // above shows.
            settings.vibe_coding.enabled = true;
            EXPECT_OK(co_await press(orchestrator, settings));
            auto const& session = orchestrator.session_for_testing();
            EXPECT_TRUE(session.has_value());
            if (session) {
                EXPECT_EQ(session->selected_text, c.selected);
                EXPECT_EQ(session->code_aware, c.code_aware);
            }
            EXPECT_OK(co_await orchestrator.stop_recording(settings));
        });
    }
}

TEST_F(SessionOpeningTest, AnEmptyCredentialStartsTheSessionButWarmsNothing)
{
    api.set_credential("");
    // Replaces the fixture's default script for the next session only, so this dictation does hear
    // words.
    speech.script_next(hears("no key"));
    run([&](PipelineOrchestrator& orchestrator) -> asio::awaitable<void> {
        auto const started = co_await press(orchestrator, harness.signed_in());
        EXPECT_OK(started);
        EXPECT_OK(co_await orchestrator.stop_recording(harness.signed_in()));
    });
    EXPECT_TRUE(log.contains(devlog::Level::Warn, "Skipping re-warm: auth key is empty"));
    // The one connection is the dictation's own; a re-warm would have made it two.
    EXPECT_EQ(speech.connection_count(), 1u);
}

class WarmUpTest : public DictationFixture { };

TEST_F(WarmUpTest, SignedOutNothingIsWarmed)
{
    run([&](PipelineOrchestrator& orchestrator) -> asio::awaitable<void> {
        auto settings = harness.signed_in();
        settings.access_token.clear();
        co_await orchestrator.warm_up(settings);
        co_await orchestrator.invalidate_and_rewarm(settings);
        // Leaves time for a connection opened in the background to appear; checked at once, the
        // count of 0 could pass too early.
        co_await runtime::sleep(std::chrono::milliseconds(100));
    });
    EXPECT_TRUE(
        log.contains(devlog::Level::Warn, "Skipping warm-up: Transcription error: Cannot get STT credential: "));
    EXPECT_EQ(speech.connection_count(), 0u);
}

TEST_F(WarmUpTest, EverySettingsChangeDropsTheWarmConnectionAndWarmsANewOneWhileSignedIn)
{
    run([&](PipelineOrchestrator& orchestrator) -> asio::awaitable<void> {
        auto settings = harness.signed_in();
        // A proxy on this machine is never asked: the built-in API is.
        settings.proxy_url = "http://localhost:1/";
        co_await orchestrator.invalidate_and_rewarm(settings);
        // Waits for the upgrade so that the next call finds an established connection to drop, not
        // one still being opened.
        EXPECT_TRUE(co_await speech.until([](auto const& logs) { return logs.size() == 1 && logs[0].upgraded; }));
        co_await orchestrator.invalidate_and_rewarm(settings);
        // The second change closes the first connection and opens another, hence two logs with the
        // first one closed.
        EXPECT_TRUE(co_await speech.until([](auto const& logs) { return logs.size() == 2 && logs[0].closed; }));
        settings.access_token.clear();
        co_await orchestrator.invalidate_and_rewarm(settings);
        // Signed out, the second connection is closed and no third follows: the size stays 2.
        EXPECT_TRUE(co_await speech.until([](auto const& logs) { return logs.size() == 2 && logs[1].closed; }));
    });
    // The message is logged for each of the three calls, including the first, which had no earlier
    // warm-up in this test.
    EXPECT_EQ(log.count("Invalidating warm connection due to settings change"), 3u);
    // Both warmed connections were opened on a single credential request, and the signed-out call
    // asked for none.
    EXPECT_EQ(api.http().requests_to("/v1/credentials").size(), 1u);
}

}
}
