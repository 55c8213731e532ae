/*
 * Checks what happens to a finished transcript: whether a correction replaces it, how it joins
 * selected text, and what is reported when it cannot be injected. Each test walks a table of
 * cases; a case scripts the loopback services, runs one dictation on an orchestrator of its own
 * and then reads the field, the events or the log. The harness and the services live for the whole
 * test, so a case first resets the state its checks depend on.
 */
#include <gtest/gtest.h>

#include "dictation_fixture.h"
#include "settings/history.h"
#include "support/scripted_http_server.h"

namespace parlavo::pipeline {
namespace {

using namespace test;
using testing::ScriptedReply;

class CompletionTest : public DictationFixture {
protected:
    settings::AppSettings corrected_settings() const
    {
        auto settings = harness.signed_in();
        settings.llm_enabled = true;
        return settings;
    }

    void reply_to_corrections(ScriptedReply reply) { api.http().script("POST", "/v1/correct", {std::move(reply)}); }
};

TEST_F(CompletionTest, TheCorrectionIsInjectedUnlessItFailedOrCameBackEmpty)
{
    struct Case {
        std::string_view name;
        ScriptedReply reply;
        std::string injected;
        int corrected_segments;
        int fallback_segments;
    };
    // Each dictation here is one segment, counted as corrected or as fallback. A reply equal to
    // the transcript is a fallback: "hello world" comes back as it was, so the counts are 0 and 1,
    // just as for a failed request.
    std::vector<Case> const cases = {
        {"corrected", ScriptedReply::json(200, {{"corrected_text", "Hello, world."}}), "Hello, world.", 1, 0},
        {"unchanged", ScriptedReply::json(200, {{"corrected_text", "hello world"}}), "hello world", 0, 1},
        {"request failed", ScriptedReply::text(500, "boom"), "hello world", 0, 1},
        {"empty correction", ScriptedReply::json(200, {{"corrected_text", ""}}), "hello world", 0, 1},
        {"white space only", ScriptedReply::json(200, {{"corrected_text", " \n\t"}}), "hello world", 0, 1},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        harness.shell.clear();
        harness.accessibility->set_focused(testing::FakeAccessibility::Field{.pid = 700});
        speech.script_next(hears("hello world"));
        reply_to_corrections(c.reply);
        run([&](PipelineOrchestrator& orchestrator) -> asio::awaitable<void> {
            EXPECT_OK(co_await dictate(orchestrator, corrected_settings()));
            // The completion events go out after a delay on the pipeline's clock, which moves on
            // only during `run`. Without this wait the run could end before they are sent, and the
            // checks below would find none.
            EXPECT_TRUE(co_await told("dictation-completed"));
        });
        EXPECT_EQ(harness.injected(), c.injected);
        auto const metrics = harness.shell.events_named("session-metrics");
        ASSERT_EQ(metrics.size(), 1u);
        EXPECT_EQ(metrics[0].payload["corrected_segments"], c.corrected_segments);
        EXPECT_EQ(metrics[0].payload["fallback_segments"], c.fallback_segments);
        auto const completed = harness.shell.events_named("dictation-completed");
        ASSERT_EQ(completed.size(), 1u);
        // True in all five cases, even where the transcript was used, so it does not tell whether
        // the text changed. The segment counts do.
        EXPECT_EQ(completed[0].payload["llm_corrected"], true);
        EXPECT_EQ(completed[0].payload["raw_text"], "hello world");
    }
    // `log` spans all the cases: the 500 reply, the empty one and the white space count as
    // failures, the unchanged one does not.
    EXPECT_EQ(log.count("Correction failed: "), 3u);
}

TEST_F(CompletionTest, TheSelectedTextIsPutInFrontWithOneSpace)
{
    struct Case {
        std::string_view name;
        std::string selected;
        std::string correction;
        std::string result;
    };
    Case const cases[] = {
        {"joined with a space", "Dear John,", "Hello world.", "Dear John, Hello world."},
        {"the selection's own space", "Dear John, ", "Hello world.", "Dear John, Hello world."},
        {"the text's own space", "Dear John,", " Hello world.", "Dear John, Hello world."},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // All of the text is selected, 0 to 10 for "Dear John,". What gets joined to it is the
        // correction, not the transcript "hello world".
        harness.accessibility->set_focused(testing::FakeAccessibility::Field{.text = c.selected,
                                                                             .selection_start = 0,
                                                                             .selection_end = c.selected.size(),
                                                                             .pid = 700});
        speech.script_next(hears("hello world"));
        reply_to_corrections(ScriptedReply::json(200, {{"corrected_text", c.correction}}));
        run([&](PipelineOrchestrator& orchestrator) -> asio::awaitable<void> {
            EXPECT_OK(co_await dictate(orchestrator, corrected_settings()));
            co_return;
        });
        // The selection is replaced by the whole result.
        EXPECT_EQ(harness.injected(), c.result);
    }
}

TEST_F(CompletionTest, AFailedInjectionIsRetriedOnceAndThenReported)
{
    struct Case {
        std::string_view name;
        bool refuse_activation;
        std::string_view giving_up;
    };
    // In the first case activation works again, but the field and the clipboard still refuse, so
    // the retry fails too and both cases end in the same error.
    Case const cases[] = {
        {"retried after the target came back", false,
         "stop_recording: first injection failed, retrying after re-activation"},
        {"the target does not come back", true, "stop_recording: retry activation failed, giving up"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // One capture per case: in the fixture's `log` the second case would also find the lines
        // of the first.
        testing::LogCapture case_log;
        harness.shell.clear();
        // No editable field and a clipboard that takes nothing: every injection fails.
        harness.accessibility->set_focused(testing::FakeAccessibility::Field{.pid = 700, .editable = false});
        harness.clipboard.fail_writes("clipboard owner gone");
        harness.foreground.set_refuse_activation(c.refuse_activation);
        speech.script_next(hears("lost words"));
        run([&](PipelineOrchestrator& orchestrator) -> asio::awaitable<void> {
            auto const stopped = co_await dictate(orchestrator, harness.signed_in());
            EXPECT_FALSE(stopped.has_value());
            EXPECT_EQ(orchestrator.state(), PipelineState::Idle);
            EXPECT_TRUE(co_await told("dictation-error"));
        });
        EXPECT_TRUE(case_log.contains(devlog::Level::Warn, c.giving_up));
        EXPECT_TRUE(case_log.contains(devlog::Level::Error, "Text injection failed: "));
        // The guard is reached through free functions, not through the harness, so one left set
        // would outlive this orchestrator and meet the next press.
        EXPECT_EQ(core::recording_guard_state(), core::RecordingGuardState::Idle);
        // The main window hears of the dictation, then of the failure.
        auto const events = harness.shell.events();
        std::vector<std::string> to_main;
        for (auto const& event : events) {
            if (event.window == std::optional<std::string>("main"))
                to_main.push_back(event.event);
        }
        EXPECT_EQ(to_main, (std::vector<std::string>{"session-metrics", "dictation-completed", "dictation-error"}));
        auto const error = harness.shell.events_named("dictation-error");
        ASSERT_EQ(error.size(), 1u);
        EXPECT_TRUE(error[0].payload.get<std::string>().starts_with("Injection failed: Injection error: "));
    }
    // What was said is not lost: it is in the history.
    auto const history = settings::load_dictation_history(harness.app);
    ASSERT_OK(history);
    // Both cases write to the history of the same `harness.app`, one entry each, although neither
    // text was injected.
    ASSERT_EQ(history->entries.size(), 2u);
    EXPECT_EQ(history->entries[0].text, "lost words");
}

}
}
