/*
 * Takes the microphone capture through opening, reopening, loss of the stream and release, with a
 * fake audio host in place of a device. The fixture supplies the host, the capture and a clock
 * that the tests move by hand; a test calls open() or open_mono_i16() before it uses them. Audio
 * is pushed in through the host's stream and comes out through the receiver of start_forwarding(),
 * whose first chunks are those kept from before forwarding began. Counting threads by name shows
 * whether a capture thread is left over or doubled.
 */
#include "audio/warm_capture.h"

#include <functional>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include "capture_fixture.h"
#include "support/log_capture.h"
#include "support/result_assertions.h"

namespace parlavo::audio {
namespace {

using platform::InputConfig;
using platform::SampleFormat;
using platform::StreamFailure;
using testing::FakeAudioHost;
using testing::LogCapture;

using WarmCapture = test::CaptureFixture;

// Creating the capture leaves the device alone: the rate is 0 and no stream exists until
// try_init(). That call returns once the stream is playing, so the checks after it need no
// waiting.
TEST_F(WarmCapture, OpensTheDefaultMicrophoneOnANamedThreadAndReleasesIt)
{
    LogCapture logs;
    open({48000, 2, SampleFormat::I16});
    EXPECT_EQ(capture->source_rate(), 0u);
    EXPECT_EQ(host->streams_built(), 0);

    ASSERT_TRUE(capture->try_init().has_value());
    EXPECT_TRUE(capture->is_initialized());
    EXPECT_TRUE(host->stream_playing());
    EXPECT_EQ(capture->source_rate(), 48000u);
    ASSERT_TRUE(host->last_stream_config());
    EXPECT_EQ(host->last_stream_config()->channels, 2);
    EXPECT_EQ(host->last_stream_config()->sample_rate, 48000u);
    // The name is 15 characters long, the most Linux keeps for a thread, so a longer one could not
    // be found under its full text.
    EXPECT_TRUE(test::thread_count_becomes("warm-audio-capt", 1));
    for (auto const* line :
         {"WarmAudioCapture: using input device: Fake Microphone",
          "WarmAudioCapture: audio config: 48000Hz, 2 channels, I16", "RNNoise denoiser enabled (48kHz source)",
          "Audio will be sent at native 48000Hz (no resampling)", "WarmAudioCapture: try_init() succeeded — "})
        EXPECT_TRUE(logs.contains(devlog::Level::Info, line)) << line;

    // Already open: no second thread or stream.
    ASSERT_TRUE(capture->try_init().has_value());
    EXPECT_EQ(host->streams_built(), 1);
    EXPECT_TRUE(test::thread_count_becomes("warm-audio-capt", 1));

    EXPECT_TRUE(capture->shutdown());
    EXPECT_FALSE(capture->is_initialized());
    EXPECT_FALSE(host->stream_playing());
    EXPECT_TRUE(test::thread_count_becomes("warm-audio-capt", 0));
    EXPECT_TRUE(logs.contains("WarmAudioCapture: thread exiting"));
    EXPECT_TRUE(logs.contains("WarmAudioCapture: shutdown — microphone released"));

    // A second shutdown has nothing to release: it returns false and adds no log line, which the
    // unchanged record count proves.
    auto const lines = logs.records().size();
    EXPECT_FALSE(capture->shutdown());
    EXPECT_EQ(logs.records().size(), lines);
}

// The cases follow the order in which opening proceeds: device, configuration, channels, sample
// format, building, starting. Whichever step fails, the thread is gone afterwards, no stream plays
// and the capture counts as closed. An exception thrown on the audio thread doesn't escape; it
// arrives as the "died during init" error.
TEST_F(WarmCapture, EachFailingStepReportsItsOwnError)
{
    struct Case {
        std::string_view name;
        std::function<void(FakeAudioHost&)> break_host;
        std::string error;
        // Whether source_rate() is nonzero after the failure. The rate is stored after the channel
        // check and before the format check, so 48000 Hz with no channels leaves 0, while 44100 Hz
        // with I32 samples leaves a rate behind.
        bool rate_known;
    };
    // Builds a step that makes a device with the given configuration the default. The inner
    // function keeps its own copy of the configuration, because it runs long after this call has
    // returned.
    auto const with_config = [](InputConfig config) {
        return [config](FakeAudioHost& fake) {
            fake.add_device({.id = "odd", .name = "Odd", .default_config = config, .configs = {}});
            fake.set_default_device("odd");
        };
    };
    Case const cases[] = {
        {"no default device", [](FakeAudioHost& fake) { fake.set_default_device(std::nullopt); },
         "Audio error: No input device found", false},
        {"no default configuration",
         [](FakeAudioHost& fake) {
             fake.add_device(
                 {.id = "busy", .name = "Busy", .default_config = platform::os_error("Device busy"), .configs = {}});
             fake.set_default_device("busy");
         },
         "Audio error: No suitable input config: Device busy", false},
        {"no channels", with_config({48000, 0, SampleFormat::F32}),
         "Audio error: No suitable input config: the device reports no channels", false},
        {"32-bit integer samples", with_config({44100, 2, SampleFormat::I32}),
         "Audio error: Unsupported sample format: I32", true},
        {"stream cannot be built", [](FakeAudioHost& fake) { fake.set_build_failure("Access denied"); },
         "Audio error: Failed to build stream: Access denied", true},
        {"stream cannot be started", [](FakeAudioHost& fake) { fake.set_play_failure("Broken pipe"); },
         "Audio error: Failed to start stream: Broken pipe", true},
        {"backend crashes", [](FakeAudioHost& fake) { fake.set_throw_on_default_device(true); },
         "Audio error: Audio thread died during init", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture logs;
        open({48000, 1, SampleFormat::F32});
        // The host is broken before try_init(), the call that first touches the device.
        c.break_host(*host);

        auto const result = capture->try_init();
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().to_string(), c.error);
        EXPECT_EQ(result.error().kind(), core::AppError::Kind::Audio);
        EXPECT_FALSE(capture->is_initialized());
        EXPECT_FALSE(host->stream_playing());
        // A failure doesn't reset a rate that was already stored.
        EXPECT_EQ(capture->source_rate() != 0, c.rate_known);
        EXPECT_TRUE(test::thread_count_becomes("warm-audio-capt", 0));
        // The exit line belongs to a capture that had opened; a thread that fails while opening
        // ends without it.
        EXPECT_FALSE(logs.contains("WarmAudioCapture: thread exiting"));
        EXPECT_FALSE(logs.contains("try_init() succeeded"));
        // Nothing was opened, so there is nothing to release, and the return value says so.
        EXPECT_FALSE(capture->shutdown());
    }
}

// An exception from starting the thread is turned into an ordinary error result and leaves the
// capture closed.
TEST_F(WarmCapture, ThreadThatCannotStartIsReported)
{
    WarmAudioCapture::Options options;
    // The return type has to be written out: the body only throws, so it would otherwise be
    // deduced as void and not fit a function that yields a thread.
    options.spawn_thread = [](std::function<void()>) -> std::jthread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    open({48000, 1, SampleFormat::F32}, std::move(options));
    auto const result = capture->try_init();
    ASSERT_FALSE(result.has_value());
    // The reason is taken from the standard library rather than spelled out, because its wording
    // differs between platforms.
    EXPECT_EQ(result.error().to_string(),
              "Audio error: Failed to spawn audio thread: "
                  + std::make_error_code(std::errc::resource_unavailable_try_again).message());
    EXPECT_FALSE(capture->is_initialized());
}

// A failed opening leaves nothing behind that blocks the next one; the same capture object opens
// as soon as the host stops refusing.
TEST_F(WarmCapture, FailedOpenCanBeRetried)
{
    open({48000, 1, SampleFormat::F32});
    host->set_build_failure("Access denied");
    ASSERT_FALSE(capture->try_init().has_value());
    host->set_build_failure(std::nullopt);
    ASSERT_TRUE(capture->try_init().has_value());
    EXPECT_TRUE(host->stream_playing());
}

// A release drops what belongs to the finished session, the levels and the buffered audio. The
// noise floor stays, so the next opening doesn't have to start from nothing.
TEST_F(WarmCapture, ShutdownClearsLevelsAndPreRollButKeepsTheNoiseFloor)
{
    open_mono_i16();
    ASSERT_TRUE(capture->try_init().has_value());
    // 16384 is half of full scale for 16-bit samples, enough to move the levels and the noise
    // floor away from 0.
    ASSERT_TRUE(push_level(16384));
    EXPECT_GT(capture->rms(), 0.0f);
    EXPECT_GT(capture->peak(), 0.0f);
    float const floor = capture->noise_floor();
    EXPECT_GT(floor, 0.0f);

    EXPECT_TRUE(capture->shutdown());
    EXPECT_EQ(capture->rms(), 0.0f);
    EXPECT_EQ(capture->peak(), 0.0f);
    EXPECT_EQ(capture->noise_floor(), floor);
    // With the stream gone there is nobody to take the audio, so the push itself reports failure.
    EXPECT_FALSE(push_level(1000));

    ASSERT_TRUE(capture->try_init().has_value());
    auto receiver = capture->start_forwarding();
    ASSERT_TRUE(receiver.has_value());
    // The chunk pushed before the release must not turn up in the next session.
    EXPECT_TRUE(test::drain(*receiver).empty());
}

// Unlike a shutdown followed by try_init(), reinit() replaces the stream and keeps the levels and
// the buffered audio. On a closed capture it simply opens.
TEST_F(WarmCapture, ReinitReopensWithLevelsAndPreRollKept)
{
    open_mono_i16();
    // Closed: reinit opens.
    ASSERT_TRUE(capture->reinit().has_value());
    EXPECT_TRUE(capture->is_initialized());
    EXPECT_EQ(host->streams_built(), 1);

    ASSERT_TRUE(push_level(8192));
    float const rms = capture->rms();
    // Moves the test clock by 3000 ms without waiting. The chunk before it counted as voice, so
    // the time since voice is exactly that.
    now += 3000;
    EXPECT_EQ(capture->ms_since_voice(), 3000u);

    ASSERT_TRUE(capture->reinit().has_value());
    EXPECT_EQ(host->streams_built(), 2);
    EXPECT_TRUE(host->stream_playing());
    EXPECT_TRUE(test::thread_count_becomes("warm-audio-capt", 1));
    EXPECT_EQ(capture->rms(), rms);
    // Reopening restarts the silence timer, so time spent before it doesn't count as silence
    // afterwards.
    EXPECT_EQ(capture->ms_since_voice(), 0u);

    auto receiver = capture->start_forwarding();
    ASSERT_TRUE(receiver.has_value());
    // The one chunk pushed to the old stream comes out once, neither lost nor doubled.
    EXPECT_EQ(test::drain(*receiver), std::vector<PcmChunk>{test::chunk_of_level(8192)});
}

// The old stream is given up before the new one is known to work, so a failed restart ends with no
// stream and no thread, not with the former ones.
TEST_F(WarmCapture, ReinitThatFailsLeavesTheCaptureClosed)
{
    open_mono_i16();
    ASSERT_TRUE(capture->try_init().has_value());
    host->set_play_failure("Broken pipe");
    auto const result = capture->reinit();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().to_string(), "Audio error: Failed to start stream: Broken pipe");
    EXPECT_FALSE(capture->is_initialized());
    EXPECT_FALSE(host->stream_playing());
    EXPECT_TRUE(test::thread_count_becomes("warm-audio-capt", 0));
}

// An idle release racing the next dictation's start must never leave the capture marked
// open with its stream gone, or open twice.
TEST_F(WarmCapture, OpenAndReleaseFromTwoThreadsStayConsistent)
{
    open_mono_i16();
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        // Each round begins open, whichever way the last one ended; on an open capture this call
        // does nothing.
        ASSERT_TRUE(capture->try_init().has_value());
        std::thread releaser([&] { capture->shutdown(); });
        // The outcome depends on who comes first: released then reopened ends open, reopened then
        // released ends closed. Both are right, so the checks below only ask that flag, stream and
        // thread count agree.
        std::thread opener([&] { (void)capture->reinit(); });
        releaser.join();
        opener.join();
        EXPECT_EQ(capture->is_initialized(), host->stream_playing());
        EXPECT_TRUE(test::thread_count_becomes("warm-audio-capt", capture->is_initialized() ? 1 : 0));
    }
}

TEST_F(WarmCapture, PoisonedThreadSlotDoesNotStopTheRelease)
{
    open_mono_i16();
    ASSERT_TRUE(capture->try_init().has_value());
    // Makes the lock that guards the thread slot unusable, so shutdown() can't get at the thread
    // to wait for it.
    capture->poison_capture_thread_lock_for_testing();
    EXPECT_TRUE(capture->shutdown());
    EXPECT_FALSE(capture->is_initialized());
    // Not joined, but told to stop: the thread releases the stream by itself.
    for (int i = 0; i < 100 && host->stream_playing(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(host->stream_playing());
}

// An error not marked as a loss changes nothing but the log: the capture stays open and the stream
// goes on accepting audio.
TEST_F(WarmCapture, PassingStreamErrorsAreOnlyLogged)
{
    LogCapture logs;
    open_mono_i16();
    ASSERT_TRUE(capture->try_init().has_value());
    ASSERT_TRUE(host->push_error("Device unplugged"));
    EXPECT_TRUE(logs.contains(devlog::Level::Error, "WarmAudioCapture stream error: Device unplugged"));
    EXPECT_TRUE(capture->is_initialized());
    EXPECT_TRUE(push_level(100));
}

TEST_F(WarmCapture, LostStreamIsLetGoAndTheNextInitOpensANewOne)
{
    LogCapture logs;
    open_mono_i16();
    ASSERT_OK(capture->try_init());
    ASSERT_TRUE(push_level(1000));

    ASSERT_TRUE(host->push_error("Entity killed", StreamFailure::Lost));
    EXPECT_TRUE(logs.contains(devlog::Level::Error, "WarmAudioCapture stream error: Entity killed"));
    // The thread drops the dead stream at once, with the level and audio it left behind.
    EXPECT_TRUE(test::thread_count_becomes("warm-audio-capt", 0));
    EXPECT_FALSE(host->stream_playing());
    EXPECT_EQ(capture->rms(), 0.0f);
    EXPECT_TRUE(logs.contains(devlog::Level::Warn,
                              "WarmAudioCapture: input stream lost; the next dictation opens the microphone again"));

    // Needs no shutdown() first: try_init() notices the loss and builds a second stream instead of
    // taking the capture for open.
    ASSERT_OK(capture->try_init());
    EXPECT_EQ(host->streams_built(), 2);
    EXPECT_TRUE(host->stream_playing());
    EXPECT_TRUE(test::thread_count_becomes("warm-audio-capt", 1));
    EXPECT_TRUE(logs.contains("WarmAudioCapture: input stream was lost — opening the microphone again"));
    ASSERT_OK_AND_ASSIGN(auto receiver, capture->start_forwarding());
    EXPECT_TRUE(test::drain(receiver).empty()) << "audio of the lost stream";
    ASSERT_TRUE(push_level(2000));
    EXPECT_EQ(test::drain(receiver), std::vector<PcmChunk>{test::chunk_of_level(2000)});

    // The new stream is kept like any other.
    ASSERT_OK(capture->try_init());
    EXPECT_EQ(host->streams_built(), 2);
}

// Setting the value it already has is logged again, so two calls with true give two lines. The
// stored flag follows the last call.
TEST_F(WarmCapture, RawModeIsLoggedOnEverySet)
{
    LogCapture logs;
    open_mono_i16();
    capture->set_raw_mode(true);
    capture->set_raw_mode(true);
    capture->set_raw_mode(false);
    EXPECT_EQ(logs.count("WarmAudioCapture: raw_mode set to true"), 2u);
    EXPECT_EQ(logs.count("WarmAudioCapture: raw_mode set to false"), 1u);
    EXPECT_FALSE(cells().raw_mode.load());
}

// Destroying the capture without a shutdown() must still stop the stream and end the thread. The
// host outlives it, which is why it can be asked afterwards.
TEST_F(WarmCapture, DestructorReleasesAnOpenMicrophone)
{
    open_mono_i16();
    ASSERT_TRUE(capture->try_init().has_value());
    capture.reset();
    EXPECT_FALSE(host->stream_playing());
    EXPECT_TRUE(test::thread_count_becomes("warm-audio-capt", 0));
}

}
}
