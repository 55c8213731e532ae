/*
 * Exercises the path from a pushed audio buffer to the channel that a dictation reads, including
 * the pre-roll, which keeps recent buffers while nothing is being forwarded. A typical test opens
 * a fake device, calls `try_init`, starts forwarding, pushes buffers through the host and drains
 * the receiver. `cells()` gives access to the state that the capture shares with the audio
 * callback, so tests can poison locks or preset levels. Chunk values come from the conversion to
 * 16-bit PCM, while the rms, peak, noise floor and voice time are updated beside it.
 */
#include <cmath>
#include <iterator>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "capture_fixture.h"
#include "pcm_values.h"
#include "support/log_capture.h"
#include "support/result_assertions.h"
#include "support/run_awaitable.h"

namespace parlavo::audio {
namespace {

using platform::SampleFormat;
using testing::LogCapture;
using testing::run_awaitable;

using Forwarding = test::CaptureFixture;

// Opening the fake device is not enough: without `try_init` there is no running capture, so
// starting returns an error and must leave the forwarding flag down.
TEST_F(Forwarding, NeedsAnOpenMicrophone)
{
    open_mono_i16();
    auto const receiver = capture->start_forwarding();
    ASSERT_FALSE(receiver.has_value());
    EXPECT_EQ(receiver.error().to_string(),
              "Audio error: Audio capture not initialized (microphone permission may be missing)");
    EXPECT_FALSE(capture->is_forwarding());
}

// Twenty buffers go in and the pre-roll keeps fifteen, so levels 100 to 500 are pushed out and 600
// to 2000 remain. The logged 300 bytes are those fifteen chunks at 20 bytes each, which is ten
// 16-bit samples per chunk.
TEST_F(Forwarding, ChannelStartsWithTheFifteenNewestChunksOldestFirst)
{
    LogCapture logs;
    open_mono_i16();
    ASSERT_TRUE(capture->try_init().has_value());
    for (std::int16_t i = 1; i <= 20; ++i)
        ASSERT_TRUE(push_level(static_cast<std::int16_t>(i * 100)));

    auto receiver = capture->start_forwarding();
    ASSERT_TRUE(receiver.has_value());
    EXPECT_TRUE(capture->is_forwarding());
    std::vector<PcmChunk> expected;
    for (std::int16_t i = 6; i <= 20; ++i)
        expected.push_back(test::chunk_of_level(static_cast<std::int16_t>(i * 100)));
    EXPECT_EQ(test::drain(*receiver), expected);
    EXPECT_TRUE(logs.contains(devlog::Level::Info, "Pre-buffer: sent 300 bytes of pre-capture audio"));
    EXPECT_TRUE(logs.contains(devlog::Level::Info, "WarmAudioCapture: forwarding started"));

    // From now on buffers go to the channel, and the pre-roll stays empty.
    ASSERT_TRUE(push_level(-5000));
    EXPECT_EQ(test::drain(*receiver), std::vector<PcmChunk>{test::chunk_of_level(-5000)});
    // Starting again without a stop replaces the channel. The new one must be empty, because the
    // live chunk of level -5000 was not also kept in the pre-roll.
    auto second = capture->start_forwarding();
    ASSERT_TRUE(second.has_value());
    EXPECT_TRUE(test::drain(*second).empty());
}

// Buffers keep arriving on the audio thread while a dictation starts: each one must reach
// the new channel exactly once, either through the pre-roll or live after it.
TEST_F(Forwarding, NoBufferFallsBetweenThePreRollAndTheLiveChunks)
{
    open_mono_i16();
    ASSERT_OK(capture->try_init());
    // Each buffer carries its number, 1 to `numbers` and round again, as its level.
    constexpr int numbers = 30000;
    // The feeder runs through all the rounds, so starts and stops land at arbitrary points between
    // buffers. A `jthread` requests a stop and joins when it is destroyed, which also covers an
    // early return from a failed assertion. The count wraps from 30000 to 1 and so stays within
    // the range of a 16-bit sample.
    std::jthread feeder([this](std::stop_token stop) {
        for (int number = 1; !stop.stop_requested(); number = number % numbers + 1)
            push_level(static_cast<std::int16_t>(number), 4);
    });
    // The round trip through float and back makes a positive level one smaller, for example 1000
    // becomes 999, so adding one restores the number that was pushed.
    auto number_of = [](PcmChunk const& chunk) { return test::pcm_values(chunk).front() + 1; };

    for (int round = 0; round < 2000; ++round) {
        ASSERT_OK_AND_ASSIGN(auto receiver, capture->start_forwarding());
        std::vector<PcmChunk> chunks;
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        // The pre-roll can supply at most `pre_roll_chunks`, so three more chunks mean that live
        // ones have arrived and the seam between the two lies inside the checked run. The deadline
        // turns a stalled feeder into a failure instead of a hang.
        while (chunks.size() < pre_roll_chunks + 3 && std::chrono::steady_clock::now() < deadline) {
            auto more = test::drain(receiver);
            chunks.insert(chunks.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
        }
        capture->stop_forwarding();
        ASSERT_GE(chunks.size(), pre_roll_chunks + 3) << "round " << round;
        // Neighbours must differ by exactly one step, with 30000 followed by 1. A lost buffer
        // would show as a jump and a doubled one as a repeat. Only chunks of the same round are
        // compared, since buffers may drop out of the pre-roll between rounds.
        for (std::size_t i = 1; i < chunks.size(); ++i)
            ASSERT_EQ(number_of(chunks[i]), number_of(chunks[i - 1]) % numbers + 1)
                << "round " << round << ", chunk " << i << " of " << chunks.size();
    }
}

// With no buffer pushed before the start, the channel begins empty and the pre-buffer line is left
// out rather than logged with zero bytes. The noise gate line is still written.
TEST_F(Forwarding, EmptyPreRollSendsNothingAndSaysSoNot)
{
    LogCapture logs;
    open_mono_i16();
    ASSERT_TRUE(capture->try_init().has_value());
    auto receiver = capture->start_forwarding();
    ASSERT_TRUE(receiver.has_value());
    EXPECT_FALSE(receiver->try_receive().has_value());
    EXPECT_FALSE(logs.contains("Pre-buffer"));
    EXPECT_TRUE(logs.contains("Noise gate disabled (floor=0.0000), all audio will pass through"));
}

// The floor is printed with fixed decimals and rounded: 0.123456 gives 0.1235, and 0.00001 gives
// 0.0000.
TEST_F(Forwarding, NoiseGateLineShowsTheFloorWithFourDecimals)
{
    struct Case {
        std::string_view name;
        float floor;
        std::string line;
    };
    Case const cases[] = {
        {"rounded", 0.123456f, "Noise gate disabled (floor=0.1235), all audio will pass through"},
        {"tiny", 0.00001f, "Noise gate disabled (floor=0.0000), all audio will pass through"},
        {"large", 12.5f, "Noise gate disabled (floor=12.5000), all audio will pass through"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        open_mono_i16();
        ASSERT_TRUE(capture->try_init().has_value());
        cells().noise_floor.store(c.floor);
        // A threshold other than zero is stored first, so the zero read at the end shows that
        // starting to forward resets it.
        cells().gate_threshold.store(0.3f);
        LogCapture logs;
        ASSERT_TRUE(capture->start_forwarding().has_value());
        EXPECT_TRUE(logs.contains(c.line));
        EXPECT_EQ(cells().gate_threshold.load(), 0.0f);
    }
}

// Starting takes both the pre-roll lock and the sender lock. Failure of either must come back as
// an error naming that lock, with the shared cause text appended, and forwarding must not count as
// started.
TEST_F(Forwarding, PoisonedLocksFailWithTheirOwnTexts)
{
    struct Case {
        std::string_view name;
        std::function<void(CaptureCells&)> poison;
        std::string error;
    };
    std::string const cause = detail::PoisonMutex<int>::poisoned_text;
    Case const cases[] = {
        {"pre-roll", [](CaptureCells& c) { c.pre_roll.poison_for_testing(); },
         "Audio error: Pre-buffer lock poisoned: " + cause},
        {"sender", [](CaptureCells& c) { c.sender.poison_for_testing(); },
         "Audio error: Sender lock poisoned: " + cause},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        open_mono_i16();
        ASSERT_TRUE(capture->try_init().has_value());
        c.poison(cells());
        auto const receiver = capture->start_forwarding();
        ASSERT_FALSE(receiver.has_value());
        EXPECT_EQ(receiver.error().to_string(), c.error);
        EXPECT_FALSE(capture->is_forwarding());
    }
}

// With both locks poisoned there is nowhere to put a chunk, yet the buffer must still be handled.
// The flush is reported as done, so a waiter is not left hanging, and the levels are still
// measured.
TEST_F(Forwarding, PoisonedSlotsDropChunksButLevelsGoOn)
{
    open_mono_i16();
    ASSERT_TRUE(capture->try_init().has_value());
    auto receiver = capture->start_forwarding();
    ASSERT_TRUE(receiver.has_value());
    cells().sender.poison_for_testing();
    cells().pre_roll.poison_for_testing();
    ASSERT_TRUE(push_level(1000));
    capture->request_flush();
    ASSERT_TRUE(push_level(2000));
    EXPECT_TRUE(test::drain(*receiver).empty());
    EXPECT_TRUE(cells().flushed.load());
    // The rms comes from the second buffer alone: a constant level of 2000 gives 2000 / 32768,
    // about 0.061.
    EXPECT_NEAR(capture->rms(), 2000.0f / 32768.0f, 1e-6f);
}

// A flush request ends forwarding at once as far as `is_forwarding` tells, but one more buffer is
// still owed to the channel. The flush completes only when that buffer arrives.
TEST_F(Forwarding, FlushSendsTheNextBufferThenForwardingEnds)
{
    LogCapture logs;
    open_mono_i16();
    ASSERT_TRUE(capture->try_init().has_value());
    auto receiver = capture->start_forwarding();
    ASSERT_TRUE(receiver.has_value());
    ASSERT_TRUE(push_level(100));

    capture->request_flush();
    EXPECT_TRUE(logs.contains("WarmAudioCapture: flush requested"));
    EXPECT_FALSE(capture->is_forwarding());
    // No buffer has come since the request, so this wait has to run out its 20 ms and report
    // false.
    EXPECT_FALSE(run_awaitable(capture->wait_for_flush(20)));

    ASSERT_TRUE(push_level(200));
    EXPECT_TRUE(cells().flushed.load());
    EXPECT_TRUE(run_awaitable(capture->wait_for_flush(100)));
    EXPECT_EQ(test::drain(*receiver), (std::vector<PcmChunk>{test::chunk_of_level(100), test::chunk_of_level(200)}));

    // The flush is taken once; the flushed buffer and the ones after it wait in the pre-roll.
    ASSERT_TRUE(push_level(300));
    EXPECT_TRUE(test::drain(*receiver).empty());
    auto next = capture->start_forwarding();
    ASSERT_TRUE(next.has_value());
    // Level 200 appears in both channels: the flush sent it to the old one, and it also entered
    // the pre-roll because forwarding had already ended.
    EXPECT_EQ(test::drain(*next), (std::vector<PcmChunk>{test::chunk_of_level(200), test::chunk_of_level(300)}));
}

// Stopping ends the live stream but keeps the sender, so a later flush can still deliver. The
// buffer of level 100 arrives between the stop and the request and therefore does not reach the
// channel.
TEST_F(Forwarding, FlushAfterStopStillReachesTheLastChannel)
{
    LogCapture logs;
    open_mono_i16();
    ASSERT_TRUE(capture->try_init().has_value());
    auto receiver = capture->start_forwarding();
    ASSERT_TRUE(receiver.has_value());
    capture->stop_forwarding();
    EXPECT_TRUE(logs.contains("WarmAudioCapture: forwarding stopped"));
    ASSERT_TRUE(push_level(100));
    EXPECT_TRUE(test::drain(*receiver).empty());

    capture->request_flush();
    ASSERT_TRUE(push_level(200));
    EXPECT_EQ(test::drain(*receiver), std::vector<PcmChunk>{test::chunk_of_level(200)});
}

// The request is still pending when the second dictation starts, and starting cancels it. If it
// survived, the buffer after the stop would be sent to the second channel and `flushed` would be
// set for a request that is over.
TEST_F(Forwarding, NextDictationWithdrawsAFlushNobodyWaitsForAnyMore)
{
    open_mono_i16();
    ASSERT_OK(capture->try_init());
    ASSERT_OK_AND_ASSIGN(auto first, capture->start_forwarding());
    // No buffer comes before the first dictation gives up waiting.
    capture->request_flush();
    ASSERT_OK_AND_ASSIGN(auto second, capture->start_forwarding());
    capture->stop_forwarding();

    ASSERT_TRUE(push_level(100));
    EXPECT_TRUE(test::drain(first).empty());
    EXPECT_TRUE(test::drain(second).empty());
    EXPECT_FALSE(cells().flushed.load());
}

// A buffer without samples makes no chunk, neither for the channel nor for the pre-roll, but it
// still completes the flush and sets both levels to zero.
TEST_F(Forwarding, EmptyBufferStillCarriesOutAPendingFlush)
{
    open_mono_i16();
    ASSERT_TRUE(capture->try_init().has_value());
    auto receiver = capture->start_forwarding();
    ASSERT_TRUE(receiver.has_value());
    ASSERT_TRUE(push_level(4000));
    cells().noise_floor.store(0.5f);
    capture->request_flush();
    ASSERT_TRUE(host->push_i16({}));

    EXPECT_TRUE(cells().flushed.load());
    EXPECT_EQ(test::drain(*receiver), std::vector<PcmChunk>{test::chunk_of_level(4000)});
    EXPECT_EQ(capture->rms(), 0.0f);
    EXPECT_EQ(capture->peak(), 0.0f);
    // The request ended forwarding, so the noise floor follows the level again: 0.995 * 0.5 +
    // 0.005 * 0 = 0.4975.
    EXPECT_FLOAT_EQ(capture->noise_floor(), 0.4975f);
    auto next = capture->start_forwarding();
    ASSERT_TRUE(next.has_value());
    EXPECT_TRUE(test::drain(*next).empty());
}

TEST_F(Forwarding, ClosedChannelDropsChunksQuietly)
{
    open_mono_i16();
    ASSERT_TRUE(capture->try_init().has_value());
    {
        // The receiver lives only in this block, so the channel has lost its reader by the time
        // the buffer is pushed. The push still succeeds, and forwarding stays on until somebody
        // stops it.
        auto receiver = capture->start_forwarding();
        ASSERT_TRUE(receiver.has_value());
    }
    EXPECT_TRUE(push_level(100));
    EXPECT_TRUE(capture->is_forwarding());
}

// One NaN sample makes the rms zero, while the peak skips it and stays 0.5. In the chunk it
// becomes 0, and its neighbours are truncated: 0.5 * 32767 = 16383.5 gives 16383, and -0.25 *
// 32767 = -8191.75 gives -8191.
TEST_F(Forwarding, LevelsAndChunksOfFloatBuffers)
{
    open({48000, 1, SampleFormat::F32});
    ASSERT_TRUE(capture->try_init().has_value());
    auto receiver = capture->start_forwarding();
    ASSERT_TRUE(receiver.has_value());

    std::vector<float> const samples = {0.5f, std::numeric_limits<float>::quiet_NaN(), -0.25f};
    ASSERT_TRUE(host->push_f32(samples));
    EXPECT_EQ(capture->rms(), 0.0f);
    EXPECT_EQ(capture->peak(), 0.5f);
    auto const chunks = test::drain(*receiver);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(test::pcm_values(chunks[0]), (std::vector<std::int16_t>{16383, 0, -8191}));
    // Forwarding leaves the noise floor alone.
    EXPECT_EQ(capture->noise_floor(), 0.0f);
}

TEST_F(Forwarding, StereoIsMixedDown)
{
    open({44100, 2, SampleFormat::I16});
    ASSERT_TRUE(capture->try_init().has_value());
    auto receiver = capture->start_forwarding();
    ASSERT_TRUE(receiver.has_value());
    // Five samples make two full frames and a half one. The first pair averages to 32767 and comes
    // out as 32766, the second cancels to 0, and the lone 20000 is still divided by two channels,
    // giving 9999.
    std::vector<std::int16_t> const samples = {32767, 32767, -16384, 16384, 20000};
    ASSERT_TRUE(host->push_i16(samples));
    auto const chunks = test::drain(*receiver);
    ASSERT_EQ(chunks.size(), 1u);
    auto const third = static_cast<std::int16_t>(20000.0f / 32768.0f / 2.0f * 32767.0f);
    EXPECT_EQ(test::pcm_values(chunks[0]), (std::vector<std::int16_t>{32766, 0, third}));
}

// The floor moves by 0.005 of each new level. A level of 16384 is 0.5 of full scale, so the floor
// goes from 0 to 0.0025 and then to 0.0049875.
TEST_F(Forwarding, NoiseFloorFollowsTheLevelWhileNotForwarding)
{
    open_mono_i16();
    ASSERT_TRUE(capture->try_init().has_value());
    ASSERT_TRUE(push_level(16384));
    EXPECT_FLOAT_EQ(capture->noise_floor(), 0.005f * 0.5f);
    ASSERT_TRUE(push_level(16384));
    EXPECT_FLOAT_EQ(capture->noise_floor(), 0.995f * 0.0025f + 0.005f * 0.5f);
}

TEST_F(Forwarding, VoiceTimeMovesOnlyAboveTheThreshold)
{
    open({48000, 1, SampleFormat::F32});
    ASSERT_TRUE(capture->try_init().has_value());
    std::vector<float> const threshold = {1e-7f};
    // The test depends on the measured rms being exactly the threshold. Squaring and taking the
    // root must not shift it, or the equal case below would not be tested.
    ASSERT_EQ(measure_levels(threshold).rms, 1e-7f);

    now += 1000;
    EXPECT_EQ(capture->ms_since_voice(), 1000u);
    // A level equal to the threshold does not count as voice, so the elapsed time stays at 1000.
    // Only a level strictly above it sets the time back to zero.
    ASSERT_TRUE(host->push_f32(threshold));
    EXPECT_EQ(capture->ms_since_voice(), 1000u);
    std::vector<float> const above = {2e-7f};
    ASSERT_TRUE(host->push_f32(above));
    EXPECT_EQ(capture->ms_since_voice(), 0u);

    now += 250;
    EXPECT_EQ(capture->ms_since_voice(), 250u);
    now -= 10'000;  // the wall clock went back
    // The last voice now lies in the future. The result must be held at zero, since an unsigned
    // difference would wrap to a huge number.
    EXPECT_EQ(capture->ms_since_voice(), 0u);
}

}
}
