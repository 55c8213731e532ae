/*
 * Runs the transcript receiver on a connection to a scripted fake speech service and checks the
 * events it emits, the session state it leaves behind and what it logs. A script has to be
 * registered before the connection opens, and its actions start with the first text message from
 * the client. One driver turns the events into short strings that compare easily; the other
 * returns the events themselves, for tests of error texts and figures. Both let the receiver end
 * before they read the channel, so a script must not yield more events than the channel holds.
 */
#include "transcription/transcript_receiver.h"

#include <gtest/gtest.h>

#include "speech_harness.h"
#include "support/fake_speech_service.h"
#include "support/log_capture.h"

namespace parlavo::transcription {
namespace {

using namespace test;
using testing::FakeSpeechService;
using testing::SpeechAction;
using testing::SpeechScript;
using testing::SpeechToken;
using Events = std::vector<std::string>;

// Confidence stays unset, so a test about confidence has to spell out its tokens.
SpeechToken word(std::string text, bool is_final, std::optional<std::string> speaker = std::nullopt)
{
    return {.text = std::move(text), .is_final = is_final, .speaker = std::move(speaker), .confidence = std::nullopt};
}

// Opens a connection to `service`, sends a first text message (which starts the script's
// `on_config` actions) and runs one receiver on it until the receiver ends.
asio::awaitable<void> receive_session(FakeSpeechService& service, runtime::Sender<TranscriptEvent> events,
                                      std::shared_ptr<SessionState> state, bool single_speaker,
                                      transcription::Timings timings = quick_timings())
{
    auto const url = service.url();
    auto links = co_await links_here(runtime::real_clock(), timings, url);
    auto [sink, stream] = co_await open_halves(url);
    auto first = net::WsMessage(net::WsText("{}"));
    co_await sink.send(std::move(first));
    // The sender is moved in and not kept here, so the channel can end together with the task.
    // `sink` lives in this coroutine until the task is done, which keeps the sending half of the
    // connection alive meanwhile.
    co_await transcript_receiver_task(links, std::move(stream), std::move(events), std::move(state), single_speaker);
}

// Every event until the channel ends.
asio::awaitable<std::vector<TranscriptEvent>> all_events(runtime::Receiver<TranscriptEvent>& events)
{
    std::vector<TranscriptEvent> all;
    for (;;) {
        auto event = co_await events.receive();
        if (!event)
            co_return all;
        all.push_back(std::move(*event));
    }
}

struct ReceiverRun {
    Events events;
    std::shared_ptr<SessionState> state;
};

ReceiverRun run_receiver(FakeSpeechService& service, std::vector<SpeechAction> actions, bool single_speaker = false,
                         transcription::Timings timings = quick_timings())
{
    // Registered first, because the connection opened below is the one that plays it.
    service.script_next({.on_config = std::move(actions)});
    return testing::run_awaitable([&]() -> asio::awaitable<ReceiverRun> {
        auto [events_tx, events_rx] = runtime::make_channel<TranscriptEvent>(100);
        auto state = std::make_shared<SessionState>();
        // `state` is copied so that it can be returned below. Nothing reads the channel before
        // this line completes, so its 100 places must take every event of the session.
        co_await receive_session(service, std::move(events_tx), state, single_speaker, timings);
        auto events = co_await collect_events(events_rx);
        co_return ReceiverRun{.events = std::move(events), .state = state};
    }());
}

// The events themselves, with every figure and text.
std::vector<TranscriptEvent> receive_events(FakeSpeechService& service, std::vector<SpeechAction> actions)
{
    service.script_next({.on_config = std::move(actions)});
    return testing::run_awaitable([&]() -> asio::awaitable<std::vector<TranscriptEvent>> {
        auto [events_tx, events_rx] = runtime::make_channel<TranscriptEvent>(100);
        auto state = std::make_shared<SessionState>();
        co_await receive_session(service, std::move(events_tx), std::move(state), false);
        co_return co_await all_events(events_rx);
    }());
}

// Each row lists the whole event sequence of one script. The order is the same throughout: interim
// texts, a Final if words were heard, Stats or Error where there is one, then Closed. Stats appear
// only in rows that end with the finishing message.
TEST(TranscriptReceiver, EventsForEachWayASessionEnds)
{
    struct Case {
        std::string_view name;
        std::vector<SpeechAction> actions;
        Events expected;
        // True only for rows that end with the finishing message; a close, a drop or an error
        // leaves the flag unset.
        bool finished = false;
    };
    // In the first row the final tokens " A" and " B" give the interim text "A B", without the
    // leading space, and the non-final " C" extends it to "A B C". Finishing promotes that word
    // too, so the single Final has 3 words after 2 interims. In the second row the token <fin> is
    // a control token and adds no word.
    Case const cases[] = {
        {.name = "finish emits the transcript, the figures and Closed",
         .actions = {SpeechAction::tokens({word(" A", true), word(" B", true)}),
                     SpeechAction::tokens({word(" C", false)}), SpeechAction::finished()},
         .expected = {R"(Interim("A B"))", R"(Interim("A B C"))", R"(Final("A B C"))",
                      "Stats(interims=2, finals=1, max_interim_words=3, promoted_words=3)", "Closed"},
         .finished = true},
        {.name = "finish without words has no Final",
         .actions = {SpeechAction::tokens({word("<fin>", true)}), SpeechAction::finished()},
         .expected = {"Stats(interims=0, finals=0, max_interim_words=0, promoted_words=0)", "Closed"},
         .finished = true},
        {.name = "tokens of the finishing message are not looked at",
         .actions = {SpeechAction::text(R"({"finished":true,"tokens":[{"text":"late","is_final":true}]})")},
         .expected = {"Stats(interims=0, finals=0, max_interim_words=0, promoted_words=0)", "Closed"},
         .finished = true},
        {.name = "an error report hands over the words heard, then the error",
         .actions = {SpeechAction::tokens({word("kept", true)}), SpeechAction::error(400, "bad audio")},
         .expected = {R"(Interim("kept"))", R"(Final("kept"))", "Error", "Closed"}},
        {.name = "close emits the text so far",
         .actions = {SpeechAction::tokens({word("said", true), word(" this", false)}),
                     SpeechAction::close(1000, "bye")},
         .expected = {R"(Interim("said this"))", R"(Final("said this"))", "Closed"}},
        {.name = "close without text is just Closed",
         .actions = {SpeechAction::close_without_code()},
         .expected = {"Closed"}},
        {.name = "a dropped connection still hands over the words heard",
         .actions = {SpeechAction::tokens({word("lost", true), word(" not", false)}), SpeechAction::drop()},
         .expected = {R"(Interim("lost not"))", R"(Final("lost not"))", "Closed"}},
        {.name = "a read error hands over the words heard, then the error",
         .actions = {SpeechAction::tokens({word("broken", true)}), SpeechAction::reset()},
         .expected = {R"(Interim("broken"))", R"(Final("broken"))", "Error", "Closed"}},
        {.name = "a dropped connection without words is just Closed",
         .actions = {SpeechAction::drop()},
         .expected = {"Closed"}},
        {.name = "unreadable, empty and control messages are skipped",
         .actions = {SpeechAction::text("not json"), SpeechAction::text(""), SpeechAction::text("{}"),
                     SpeechAction::text(R"({"tokens":[{"text":"x"}]})"), SpeechAction::ping("p"),
                     SpeechAction::binary("bin"), SpeechAction::tokens({word("ok", true)}), SpeechAction::finished()},
         .expected = {R"(Interim("ok"))", R"(Final("ok"))",
                      "Stats(interims=1, finals=1, max_interim_words=1, promoted_words=1)", "Closed"},
         .finished = true},
    };
    // None of these ends by silence: a busy machine may take long to play a script.
    auto timings = quick_timings();
    timings.transcript_liveness_timeout = std::chrono::seconds(30);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSpeechService service;
        auto const run = run_receiver(service, c.actions, false, timings);
        EXPECT_EQ(run.events, c.expected);
        EXPECT_EQ(run.state->finished.load(), c.finished);
    }
}

// The service's message is passed on if there is one; otherwise the text is built from the code,
// so 503 becomes "Error code: 503". The string form of the events shows just "Error", hence the
// events themselves.
TEST(TranscriptReceiver, ErrorTextsOfTheService)
{
    struct Case {
        std::optional<std::string> message;
        std::string expected;
    };
    Case const cases[] = {{"quota exceeded", "quota exceeded"}, {std::nullopt, "Error code: 503"}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.expected);
        FakeSpeechService service;
        testing::LogCapture log;
        auto const events = receive_events(service, {SpeechAction::error(503, c.message)});
        // Error and Closed only: no words were heard, so no Final comes first. The test must stop
        // here on a mismatch, since the next line indexes the list.
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0], TranscriptEvent(TranscriptEvent::Error(c.expected)));
        EXPECT_TRUE(log.contains(devlog::Level::Error, "Soniox error: " + c.expected));
    }
}

TEST(TranscriptReceiver, WordsWithinTheLivenessTimeoutOrItEnds)
{
    // Messages without words do not count, however many come.
    FakeSpeechService service;
    testing::LogCapture log;
    // The waits add up to 450 ms, beyond the 400 ms limit, although no single gap is longer than
    // 150 ms. None of the messages carries a token.
    auto const stale = run_receiver(
        service, {SpeechAction::text(""), SpeechAction::text("garbage"), SpeechAction::wait(150ms),
                  SpeechAction::text(R"({"tokens":[]})"), SpeechAction::ping("x"), SpeechAction::wait(150ms),
                  SpeechAction::text("{}"), SpeechAction::wait(150ms), SpeechAction::text("{}")});
    // No Closed follows a liveness time-out, unlike the endings by close, drop or error.
    EXPECT_EQ(stale.events, Events{"LivenessTimeout"});
    EXPECT_TRUE(log.contains(devlog::Level::Error, "No transcription received within 400ms — connection likely stale"));

    // A control token is a token: the session counts as alive from then on.
    auto const alive =
        run_receiver(service, {SpeechAction::tokens({word("<end>", true)}), SpeechAction::wait(600ms),
                               SpeechAction::tokens({word("late", true)}), SpeechAction::close(1000, "")});
    // The 600 ms pause is longer than the limit, yet the word after it still arrives. The control
    // token itself produces no Interim.
    EXPECT_EQ(alive.events, (Events{R"(Interim("late"))", R"(Final("late"))", "Closed"}));
    EXPECT_NE(alive.state->last_message_ms.load(), 0u);
}

// Speaker 1, the first one heard, is taken as the primary. "no " from speaker 2 is left out of the
// text and of the word counts: 2 promoted words, not 3.
TEST(TranscriptReceiver, SingleSpeakerModeFiltersOtherVoices)
{
    FakeSpeechService service;
    testing::LogCapture log;
    auto const run = run_receiver(service,
                                  {SpeechAction::tokens({word("I ", true, "1"), word("no ", true, "2")}),
                                   SpeechAction::tokens({word("said", true, "1")}), SpeechAction::finished()},
                                  true);
    EXPECT_EQ(run.events, (Events{R"(Interim("I"))", R"(Interim("I said"))", R"(Final("I said"))",
                                  "Stats(interims=2, finals=1, max_interim_words=2, promoted_words=2)", "Closed"}));
    // The summary still counts the token that was filtered out: two of speaker 1 and one of
    // speaker 2 make 3.
    EXPECT_TRUE(log.contains(devlog::Level::Info,
                             R"(Diarization summary: 3 tokens with speaker, 0 without, primary=Some("1"))"));
}

// The mean is taken within each message first, then over the messages. The first gives (0.5 + 1.0)
// / 2 = 0.75 and the second 0.25, so the result is 0.5; a mean over the three tokens would be
// about 0.58.
TEST(TranscriptReceiver, StatsCarryTheMeanConfidence)
{
    FakeSpeechService service;
    auto const events = receive_events(
        service, {SpeechAction::tokens({{.text = "a", .is_final = true, .speaker = {}, .confidence = 0.5},
                                        {.text = "b", .is_final = true, .speaker = {}, .confidence = 1.0}}),
                  SpeechAction::tokens({{.text = "c", .is_final = true, .speaker = {}, .confidence = 0.25}}),
                  SpeechAction::finished()});
    std::optional<SessionStats> stats;
    for (auto const& event : events) {
        if (auto const* s = event.get_if<TranscriptEvent::Stats>())
            stats = s->stats;
    }
    ASSERT_TRUE(stats.has_value());
    ASSERT_TRUE(stats->avg_confidence.has_value());
    EXPECT_DOUBLE_EQ(*stats->avg_confidence, (0.75 + 0.25) / 2);
    EXPECT_GT(stats->elapsed_secs, 0.0);
}

// The raw text in the warning is limited to 200 bytes. Byte 200 is the first half of the two-byte
// character here, so the cut moves back to 199 and the log line stays valid UTF-8.
TEST(TranscriptReceiver, UnreadableMessageIsLoggedCutOnACharacterBoundary)
{
    // 199 bytes, then a two-byte character across byte 200, then more.
    auto const raw = std::string(199, 'x') + "é" + std::string(99, 'y');
    FakeSpeechService service;
    testing::LogCapture log;
    auto const run = run_receiver(
        service, {SpeechAction::text(raw), SpeechAction::tokens({word("on", true)}), SpeechAction::close(1000, "")});
    // An unreadable message does not end the session: the next token is still delivered.
    EXPECT_EQ(run.events, (Events{R"(Interim("on"))", R"(Final("on"))", "Closed"}));
    auto const records = log.records();
    auto const warning = std::find_if(records.begin(), records.end(), [](auto const& r) {
        return r.message.starts_with("Failed to deserialize Soniox message: ");
    });
    ASSERT_NE(warning, records.end());
    EXPECT_EQ(warning->level, devlog::Level::Warn);
    EXPECT_TRUE(warning->message.ends_with(" — raw: " + std::string(199, 'x')));
}

// There is no expectation in the body: the test passes by returning, as a receiver that went on
// would keep run_awaitable from coming back. The token rules out the liveness time-out as the
// ending, since that applies only until the first token.
TEST(TranscriptReceiver, EndsWhenNobodyReadsTheEventsAnyMore)
{
    FakeSpeechService service;
    // The connection stays open: only the dropped event receiver can end the task.
    service.script_next({.on_config = {SpeechAction::tokens({word("hello", true)})}});
    // Only the sender is kept; the receiving end is destroyed with the temporary pair at the end
    // of this statement, before the session starts.
    auto events_tx = runtime::make_channel<TranscriptEvent>(10).first;
    testing::run_awaitable(receive_session(service, std::move(events_tx), std::make_shared<SessionState>(), false));
}

}
}
