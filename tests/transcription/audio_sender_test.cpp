/*
 * Drives a streaming session from open_session to the end of the stream against a fake speech
 * service, and checks the frames the service received, the events and the log. Test coroutines
 * feed audio through one channel, read events from another and stop the session through the sender
 * that open_session returns. The service records frames on its own thread, so tests wait for a
 * condition on its connection log before reading connection(0). The wait after the finalize
 * message is also tested alone, on a manual clock, where its times are exact to the millisecond.
 */
#include "transcription/audio_sender.h"

#include <algorithm>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "audio/capture_cells.h"
#include "json/text.h"
#include "runtime/sleep.h"
#include "speech_harness.h"
#include "support/fake_speech_service.h"
#include "support/log_capture.h"

namespace parlavo::transcription {
namespace {

using namespace test;
using testing::FakeSpeechService;
using testing::SpeechAction;
using testing::SpeechConnectionLog;
using testing::SpeechFrame;
using Logs = std::vector<SpeechConnectionLog>;
using FrameCheck = std::function<bool(SpeechConnectionLog const&)>;

// The capture's chunk channel goes to the session as it is.
static_assert(std::is_same_v<PcmReceiver, audio::ChunkReceiver>);

// Only the key differs between callers. The streaming test passes a distinctive one so that it can
// search the log for it, and builds the expected configuration frame from the same settings.
SonioxConfig config_with_key(std::string key)
{
    return {.api_key = std::move(key),
            .language_hints = {"en", "pt"},
            .context = nlohmann::json{{"terms", {"Zed"}}},
            .sample_rate = 48000,
            .enable_speaker_diarization = false};
}

// Waits until the first connection satisfies `done` and records a failure if that is not reached;
// the caller carries on either way. `done` is taken by value so that the copy lives in the
// coroutine frame across the suspension, where the condition refers to it. It is called only once
// a connection exists, so a check need not test for that.
asio::awaitable<void> expect_frames(FakeSpeechService& service, FrameCheck done)
{
    FakeSpeechService::Condition const first_done = [&](Logs const& logs) { return !logs.empty() && done(logs[0]); };
    auto const reached = co_await service.until(first_done);
    EXPECT_TRUE(reached);
}

TEST(AudioSender, StreamsConfigurationAudioFinalizeAndEnd)
{
    FakeSpeechService service;
    // Scripted before the session opens, so the reply is ready when the finalize arrives. The
    // finish follows the token directly, which leaves this one token as the only source of text.
    service.script_next(
        {.on_finalize = {SpeechAction::tokens({{.text = " done", .is_final = true, .speaker = {}, .confidence = {}}}),
                         SpeechAction::finished()}});
    testing::LogCapture log;
    auto const config = config_with_key("secret-key-123");
    // The closure is a temporary, and the coroutine reaches its captures through it. It lives to
    // the end of the full expression, which includes run_awaitable running the coroutine to its
    // result, so the references stay valid. Storing the awaitable and running it in a later
    // statement would leave them dangling.
    auto const events = testing::run_awaitable([&]() -> asio::awaitable<std::vector<std::string>> {
        auto [pcm_tx, pcm_rx] = runtime::make_unbounded_channel<std::vector<std::uint8_t>>();
        auto [events_tx, events_rx] = runtime::make_channel<TranscriptEvent>(100);
        // Chunks recorded before the session opened wait for its first tick.
        pcm_tx.send(chunk(std::string("\x01\x00", 2)));
        pcm_tx.send(chunk("\x02"));
        // The length has to be given, as a string made from the literal alone would stop at the
        // NUL and be empty. The three chunks of 2, 1 and 1 bytes join into the single message 01
        // 00 02 00.
        pcm_tx.send(chunk(std::string("\x00", 1)));
        auto url = service.url();
        auto stop = co_await open_session(std::move(url), config, std::move(pcm_rx), std::move(events_tx));
        // Seeing the first message before sending more puts the next chunks after that tick.
        // Without this wait all five chunks could end up in one message.
        FrameCheck const one_batch = [](auto const& c) { return c.audio().size() == 1; };
        co_await expect_frames(service, one_batch);
        // Sent together, between two ticks: one message.
        pcm_tx.send(chunk("\x03\x03"));
        pcm_tx.send(chunk(std::string("\x00\x00", 2)));
        FrameCheck const two_batches = [](auto const& c) { return c.audio().size() == 2; };
        co_await expect_frames(service, two_batches);
        co_await stop_session(stop);
        co_return co_await collect_events(events_rx);
    }());

    // The one scripted token gives both an interim and a final event, without its leading space.
    // Closed must come last, after the statistics.
    EXPECT_EQ(events, (std::vector<std::string>{R"(Interim("done"))", R"(Final("done"))",
                                                "Stats(interims=1, finals=1, max_interim_words=1, promoted_words=1)",
                                                "Closed"}));
    // The service records the empty end frame on its own thread, possibly after the client saw it close.
    FakeSpeechService::Condition const five_frames = [](Logs const& logs) {
        // Five frames are the configuration, two audio messages, the finalize message and the
        // empty end frame.
        return !logs.empty() && logs[0].frames.size() >= 5;
    };
    EXPECT_TRUE(service.wait_until(five_frames));
    auto const c = service.connection(0);
    using Kind = SpeechFrame::Kind;
    std::vector<Kind> kinds;
    for (auto const& frame : c.frames)
        kinds.push_back(frame.kind);
    // Audio goes out as binary and has to lie between the configuration and the finalize message.
    // The end frame is a text frame with no payload.
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::Text, Kind::Binary, Kind::Binary, Kind::Text, Kind::Text}));
    // The service has to get the real key, while the log shows the same configuration with the key
    // masked as ***.
    EXPECT_EQ(c.config(), json::dump(build_soniox_config(config)));
    EXPECT_EQ(c.audio(),
              (std::vector<std::string>{std::string("\x01\x00\x02\x00", 4), std::string("\x03\x03\x00\x00", 4)}));
    EXPECT_EQ(c.texts().at(1), R"({"trailing_silence_ms":100,"type":"finalize"})");
    EXPECT_EQ(c.texts().at(2), "");

    // Every captured record is searched, not just the configuration line, so a key that slips into
    // an error or connection message fails the test too.
    for (auto const& record : log.records())
        EXPECT_EQ(record.message.find("secret-key-123"), std::string::npos) << record.message;
    EXPECT_TRUE(log.contains(devlog::Level::Info, R"(Soniox config: {"api_key":"***","audio_format":"pcm_s16le",)"));
    // Of the 8 audio bytes, 01, 02, 03 and 03 are non-zero, which gives 4 / 8 = 50.0%. The 2
    // frames in that line are the audio messages; text frames are not counted.
    for (auto const* line : {"Connected to Soniox WebSocket", "Soniox config sent, starting audio streaming",
                             "Audio sender closing: 2 frames, 8 bytes total sent, 50.0% non-zero",
                             "Sending finalize message to Soniox", "Sending empty frame to end Soniox session"}) {
        EXPECT_TRUE(log.contains(devlog::Level::Info, line)) << line;
    }
    // Both batches had already left on ticks, so nothing was waiting when the stop came.
    EXPECT_FALSE(log.contains("Flushing"));
}

// However the session is stopped, and with or without audio waiting, the service must get a
// finalize message and then the empty end frame.
TEST(AudioSender, StopSequenceAlwaysFinalizesAndEnds)
{
    struct Case {
        std::string_view name;
        std::optional<std::string> waiting;  // audio queued before the session opens
        bool drop_sender;                    // stop by dropping the sender instead of a value
        std::vector<std::string> audio;
        std::vector<std::string_view> records;
    };
    Case const cases[] = {
        {.name = "no audio at all",
         .waiting = std::nullopt,
         .drop_sender = false,
         .audio = {},
         .records = {"Audio sender closing: 0 frames, 0 bytes total sent, 0.0% non-zero"}},
        {.name = "stop before the first tick sends the waiting audio in the final flush",
         .waiting = "xyz",
         .drop_sender = false,
         .audio = {"xyz"},
         .records = {"Flushing 3 bytes of remaining audio", "Audio sender closing: 1 frames, 3 bytes total sent"}},
        {.name = "a dropped stop sender stops too",
         .waiting = "ab",
         .drop_sender = true,
         .audio = {"ab"},
         .records = {"Flushing 2 bytes of remaining audio"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSpeechService service;
        testing::LogCapture log;
        testing::run_awaitable([&]() -> asio::awaitable<void> {
            auto [pcm_tx, pcm_rx] = runtime::make_unbounded_channel<std::vector<std::uint8_t>>();
            // Only the sending half is kept. The receiving half is destroyed with the temporary
            // pair, so the stop sequence has to run its course although nobody reads events.
            auto events_tx = runtime::make_channel<TranscriptEvent>(100).first;
            if (c.waiting)
                pcm_tx.send(chunk(*c.waiting));
            auto config = config_with_key("k");
            auto url = service.url();
            auto opened =
                co_await open_session(std::move(url), std::move(config), std::move(pcm_rx), std::move(events_tx));
            // Held in an optional so that reset() can destroy the sender while the session is
            // still running; a plain variable would live on to the end of the coroutine.
            auto stop = std::optional(std::move(opened));
            if (c.drop_sender)
                stop.reset();
            else
                co_await stop_session(*stop);
            FrameCheck const ended = [](auto const& session) { return session.end_frame_received(); };
            // The coroutine stays here until the service has the end frame, because the
            // connection's log is read right after it returns.
            co_await expect_frames(service, ended);
        }());
        auto const connection = service.connection(0);
        EXPECT_EQ(connection.audio(), c.audio);
        EXPECT_TRUE(connection.finalize_received());
        // The three texts are the configuration, the finalize message and the empty end frame.
        EXPECT_EQ(connection.texts().size(), 3u);
        for (auto const record : c.records)
            EXPECT_TRUE(log.contains(devlog::Level::Info, record)) << record;
        // Queued audio is still waiting when the stop comes ahead of the first tick, so a flush is
        // logged exactly in the cases that queue some.
        EXPECT_EQ(log.contains("Flushing"), c.waiting.has_value());
        // Silence after the finalize: the wait ends at the idle limit.
        EXPECT_TRUE(log.contains(devlog::Level::Info, "Finalize wait done: idle="));
    }
}

// A finish reported before the stop leaves nothing to wait for, but the finalize message and the
// end frame still go out.
TEST(AudioSender, NoFinalizeWaitOnceTheServiceHasFinished)
{
    FakeSpeechService service;
    service.script_next({.on_config = {SpeechAction::finished()}});
    testing::LogCapture log;
    testing::run_awaitable([&]() -> asio::awaitable<void> {
        auto pcm_rx = runtime::make_unbounded_channel<std::vector<std::uint8_t>>().second;
        auto [events_tx, events_rx] = runtime::make_channel<TranscriptEvent>(100);
        auto config = config_with_key("k");
        auto url = service.url();
        auto stop = co_await open_session(std::move(url), std::move(config), std::move(pcm_rx), std::move(events_tx));
        // Reading up to Closed, or to the end of the channel, makes sure the finish has been
        // handled before the stop is sent. An earlier stop would race with it and could start a
        // wait.
        for (;;) {
            auto event = co_await events_rx.receive();
            if (!event || event->get_if<TranscriptEvent::Closed>())
                break;
        }
        co_await stop_session(stop);
        FrameCheck const ended = [](auto const& session) { return session.end_frame_received(); };
        co_await expect_frames(service, ended);
    }());
    EXPECT_TRUE(log.contains("Sending finalize message to Soniox"));
    EXPECT_FALSE(log.contains("Finalize wait done"));
}

TEST(AudioSender, FailedAudioSendEndsTheSenderWithOneError)
{
    FakeSpeechService service;
    service.script_next({.on_config = {SpeechAction::reset()}});
    testing::LogCapture log;
    testing::run_awaitable([&]() -> asio::awaitable<void> {
        auto [pcm_tx, pcm_rx] = runtime::make_unbounded_channel<std::vector<std::uint8_t>>();
        auto [events_tx, events_rx] = runtime::make_channel<TranscriptEvent>(100);
        auto config = config_with_key("k");
        auto url = service.url();
        auto stop = co_await open_session(std::move(url), std::move(config), std::move(pcm_rx), std::move(events_tx));
        // Audio keeps coming until a send fails; then nobody takes it any more.
        while (pcm_tx.send(chunk("pcm")))
            co_await runtime::sleep(10ms);
        // The sender has ended and its end of the stop channel is gone, so a stop can no longer be
        // delivered.
        EXPECT_FALSE(stop.try_send(StopSession{}));
        std::vector<TranscriptEvent> events;
        // Reads until the channel itself ends, which happens only when no part of the session
        // holds an event sender any longer. A task left running would keep this loop waiting.
        for (;;) {
            auto event = co_await events_rx.receive();
            if (!event)
                break;
            events.push_back(std::move(*event));
        }
        // get_if gives a null pointer for other kinds of event, and needs the word `template`
        // because the type of `e` is a template parameter. More than one error event is accepted,
        // while the failed send must be logged exactly once.
        auto const errors = std::ranges::count_if(
            events, [](auto const& e) { return e.template get_if<TranscriptEvent::Error>() != nullptr; });
        EXPECT_GE(errors, 1);
    }());
    EXPECT_EQ(log.count("Failed to send audio to Soniox: "), 1u);
    // A failed send skips the whole stop sequence, so no finalize message is even tried.
    EXPECT_FALSE(log.contains("Sending finalize message"));
    EXPECT_FALSE(service.connection(0).finalize_received());
}

// With the shipped timings, the end of the stream follows the service's end-of-finalization
// marker at once; without one (or with only the end-of-speech marker) it waits for the
// idle limit after the last words. Either way the final text holds every final word.
TEST(AudioSender, EndsTheStreamAtTheFinalizationMarkerElseAfterSilence)
{
    using testing::SpeechToken;
    struct Case {
        std::string_view name;
        std::vector<SpeechToken> last_message;  // 300 ms after the first final word
        std::string_view final_text;
        // From the service's last words to the end of the stream: at once after a marker.
        std::chrono::milliseconds at_least;
        std::chrono::milliseconds below;
    };
    // Well under 50 ms on a quiet machine; the bound only has to tell the marker from the
    // silence rule, as a busy machine may take a while to answer.
    constexpr auto at_once = 400ms;
    // A marker case must end in under 400 ms and a silence case no sooner than 800 ms, so no
    // measured time can pass for both kinds.
    Case const cases[] = {
        {.name = "<fin> after the last words",
         .last_message = {{.text = " two", .is_final = true}, {.text = "<fin>", .is_final = true}},
         .final_text = "one two",
         .at_least = 0ms,
         .below = at_once},
        {.name = "<fin> in a message of its own",
         .last_message = {{.text = "<fin>", .is_final = true}},
         .final_text = "one",
         .at_least = 0ms,
         .below = at_once},
        {.name = "no <fin>: silence",
         .last_message = {{.text = " two", .is_final = true}},
         .final_text = "one two",
         .at_least = 800ms,
         .below = 5000ms},
        {.name = "<end> alone",
         .last_message = {{.text = " two", .is_final = true}, {.text = "<end>", .is_final = true}},
         .final_text = "one two",
         .at_least = 800ms,
         .below = 5000ms},
        {.name = "a non-final <fin> is no marker",
         .last_message = {{.text = " two", .is_final = true}, {.text = "<fin>", .is_final = false}},
         .final_text = "one two",
         .at_least = 800ms,
         .below = 5000ms},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSpeechService service;
        // The answer to the finalize comes in two messages 300 ms apart, so a wait that ended at
        // the first words would lose the second. The finish is sent only after the end frame and
        // therefore cannot be what ends the wait.
        service.script_next({.on_finalize = {SpeechAction::tokens({{.text = " one", .is_final = true}}),
                                             SpeechAction::wait(300ms), SpeechAction::tokens(c.last_message)},
                             .on_end_frame = {SpeechAction::finished()}});
        auto const events = testing::run_awaitable([&]() -> asio::awaitable<std::vector<std::string>> {
            auto [pcm_tx, pcm_rx] = runtime::make_unbounded_channel<std::vector<std::uint8_t>>();
            auto [events_tx, events_rx] = runtime::make_channel<TranscriptEvent>(100);
            pcm_tx.send(chunk("pcm"));
            auto url = service.url();
            auto stop = co_await open_session(std::move(url), config_with_key("k"), std::move(pcm_rx),
                                              std::move(events_tx), transcription::Timings{});
            co_await stop_session(stop);
            co_return co_await collect_events(events_rx);
        }());
        FakeSpeechService::Condition const ended = [](Logs const& logs) {
            return !logs.empty() && logs[0].end_frame_received();
        };
        // Ends the test here if the end frame never came: `at` would then give the clock's epoch,
        // and the differences below would mean nothing.
        ASSERT_TRUE(service.wait_until(ended));
        auto const connection = service.connection(0);
        auto const at = [](std::vector<SpeechFrame> const& frames, auto const& is) {
            auto const found = std::ranges::find_if(frames, is);
            return found == frames.end() ? std::chrono::steady_clock::time_point{} : found->received_at;
        };
        auto const finalize = at(connection.frames, [](auto const& f) { return testing::is_finalize_text(f.payload); });
        auto const end =
            at(connection.frames, [](auto const& f) { return f.kind == SpeechFrame::Kind::Text && f.payload.empty(); });
        ASSERT_GE(connection.sent_texts.size(), 2u);  // the two token messages (then the finish)
        // Index 1 is the second scripted message. Measuring from it keeps the scripted pause of
        // 300 ms out of the idle time.
        auto const last_words = connection.sent_texts[1].received_at;
        using std::chrono::duration_cast;
        using std::chrono::milliseconds;
        // The service itself pauses 300 ms between its two messages, so a sooner end would mean
        // that the last words were not waited for.
        EXPECT_GE(duration_cast<milliseconds>(end - finalize), 300ms);
        EXPECT_GE(duration_cast<milliseconds>(end - last_words), c.at_least);
        EXPECT_LT(duration_cast<milliseconds>(end - last_words), c.below);
        // Neither the markers nor the first leading space may reach the final text: " one", " two"
        // and "<fin>" give "one two".
        auto const final_event = fmt::format("Final(\"{}\")", c.final_text);
        EXPECT_TRUE(std::ranges::find(events, final_event) != events.end())
            << final_event << " not in " << fmt::format("{}", fmt::join(events, ", "));
    }
}

// The wait after the finalize message, in virtual time: `prepare` runs right after the
// finalize went out, `writer` plays the receiver during the wait.
using Prepare = std::function<void(testing::ManualClock&, SessionState&)>;
using Writer = std::function<asio::awaitable<void>(testing::ManualClock&, SessionState&)>;

// Runs wait_for_finish beside `writer` and returns the times it reports. No session is opened; the
// state is built here, and each case changes it through `prepare` before the wait or through
// `writer` during it.
FinalizeWait wait_in_virtual_time(Prepare const& prepare, Writer const& writer)
{
    testing::ManualClock clock;
    return testing::run_awaitable(clock, [&]() -> asio::awaitable<FinalizeWait> {
        transcription::Timings const timings;
        std::string url;
        auto links = co_await links_here(clock, timings, std::move(url));
        SessionState state;
        // Taken before `prepare`, with no virtual time passing in between. A marker set there to
        // the present moment therefore counts as an answer to the finalize, while one dated 1 ms
        // earlier is ignored.
        auto const finalize_sent = clock.monotonic_now();
        // Stored before `prepare` runs so that a case can overwrite it. This is wall-clock time,
        // while the finalize time is monotonic, so a jump of the system clock upsets the idle time
        // but not the total.
        state.last_message_ms.store(unix_ms(clock.system_now()));
        if (prepare)
            prepare(clock, state);
        using namespace asio::experimental::awaitable_operators;
        // The || operator ends with the side that completes first, cancels the other and gives a
        // variant whose index names the winner. std::get<0> would throw if the writer won, so each
        // writer has to outlast the wait by sleeping on or looping.
        auto const both = co_await (wait_for_finish(links, state, finalize_sent) || writer(clock, state));
        co_return std::get<0>(both);
    }());
}

// 24 hours lies far beyond the total limit of 5000 ms, so this writer only stays alive and changes
// nothing.
asio::awaitable<void> forever(testing::ManualClock& clock, SessionState&) { co_await clock.sleep_for(24h); }

TEST(FinalizeWait, EndsAtIdleOrTotalLimitOrFinishOrFinalization)
{
    struct Case {
        std::string_view name;
        Prepare prepare;
        Writer writer;
        // Time since the last words when the wait ended. It is 0 when that time is unknown
        // (last_message_ms is 0) or lies in the future, as after the clock is set back 10 s;
        // silence then cannot reach the idle limit, and the wait runs to the total limit.
        std::uint64_t idle_ms;
        // Time since the finalize message. It still reads 5000 after the wall clock has been set
        // back.
        std::uint64_t total_ms;
    };
    Case const cases[] = {
        {.name = "nothing after the finalize: idle limit",
         .prepare = {},
         .writer = forever,
         .idle_ms = 800,
         .total_ms = 800},
        {.name = "words at 500 ms, then quiet",
         .prepare = {},
         .writer = [](testing::ManualClock& clock, SessionState& state) -> asio::awaitable<void> {
             co_await clock.sleep_for(500ms);
             // The idle time starts again from here, so the wait ends at 500 + 800 = 1300 ms.
             state.last_message_ms.store(unix_ms(clock.system_now()));
             co_await clock.sleep_for(24h);
         },
         .idle_ms = 800,
         .total_ms = 1300},
        {.name = "words every 490 ms: total limit",
         .prepare = {},
         .writer = [](testing::ManualClock& clock, SessionState& state) -> asio::awaitable<void> {
             for (;;) {
                 // 490 ms stays below the idle limit of 800 ms, so only the total limit can end
                 // the wait. The tenth write, at 4900 ms, is the last one before it, which leaves
                 // 5000 - 4900 = 100 ms idle.
                 co_await clock.sleep_for(490ms);
                 state.last_message_ms.store(unix_ms(clock.system_now()));
             }
         },
         .idle_ms = 100,
         .total_ms = 5000},
        {.name = "finish already reported",
         .prepare = [](testing::ManualClock&, SessionState& state) { state.finished.store(true); },
         .writer = forever,
         .idle_ms = 0,
         .total_ms = 0},
        {.name = "finish during the wait",
         .prepare = {},
         .writer = [](testing::ManualClock& clock, SessionState& state) -> asio::awaitable<void> {
             co_await clock.sleep_for(310ms);
             // The flag does not wake the wait. Set at 310 ms, it is noticed at a later check, at
             // 320 ms, and since no words came the idle time is 320 as well.
             state.finished.store(true);
             co_await clock.sleep_for(24h);
         },
         .idle_ms = 320,
         .total_ms = 320},
        {.name = "finalization marker read before the wait began",
         .prepare = [](testing::ManualClock& clock,
                       SessionState& state) { state.finalized.mark(clock.monotonic_now()); },
         .writer = forever,
         .idle_ms = 0,
         .total_ms = 0},
        // Between two checks: it does not wait for the next one.
        {.name = "finalization marker during the wait",
         .prepare = {},
         .writer = [](testing::ManualClock& clock, SessionState& state) -> asio::awaitable<void> {
             co_await clock.sleep_for(310ms);
             state.last_message_ms.store(unix_ms(clock.system_now()));
             // Unlike the finished flag, the marker ends the wait at once, at 310 ms. The time of
             // the last words was stored at the same instant, so the idle time is 0.
             state.finalized.mark(clock.monotonic_now());
             co_await clock.sleep_for(24h);
         },
         .idle_ms = 0,
         .total_ms = 310},
        {.name = "a marker from before the finalize is no answer to it",
         .prepare = [](testing::ManualClock& clock,
                       SessionState& state) { state.finalized.mark(clock.monotonic_now() - 1ms); },
         .writer = forever,
         .idle_ms = 800,
         .total_ms = 800},
        {.name = "no time of last words: total limit",
         .prepare = [](testing::ManualClock&, SessionState& state) { state.last_message_ms.store(0); },
         .writer = forever,
         .idle_ms = 0,
         .total_ms = 5000},
        {.name = "wall clock set back: never idle, total limit",
         .prepare = [](testing::ManualClock& clock,
                       SessionState&) { clock.jump_system_time(-std::chrono::seconds(10)); },
         .writer = forever,
         .idle_ms = 0,
         .total_ms = 5000},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const waited = wait_in_virtual_time(c.prepare, c.writer);
        EXPECT_EQ(waited.idle_ms, c.idle_ms);
        EXPECT_EQ(waited.total_ms, c.total_ms);
    }
}

}
}
