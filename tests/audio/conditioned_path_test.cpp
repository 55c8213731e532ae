#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "audio/audio_processor.h"
#include "capture_fixture.h"
#include "support/log_capture.h"

namespace parlavo::audio {
namespace {

using platform::SampleFormat;
using testing::LogCapture;

class ConditionedPath : public test::CaptureFixture {
protected:
    ChunkReceiver start(std::uint32_t rate)
    {
        open({rate, 1, SampleFormat::F32});
        capture->set_raw_mode(false);
        // The ASSERT macros return without a value, so a helper that returns the receiver has to
        // use EXPECT.
        EXPECT_TRUE(capture->try_init().has_value());
        auto receiver = capture->start_forwarding();
        EXPECT_TRUE(receiver.has_value());
        return std::move(*receiver);
    }

    bool push(std::span<float const> samples) { return host->push_f32(samples); }
};

std::vector<float> tone(std::size_t count, float amplitude = 0.3f)
{
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = amplitude * std::sin(0.0576f * static_cast<float>(i));
    return samples;
}

// What the chain makes of `samples` in one go: the same bytes whatever the buffering.
PcmChunk conditioned(std::vector<float> samples, std::uint32_t rate)
{
    // The samples are taken by value because process works in place and callers still need their
    // input.
    AudioProcessor processor(rate);
    processor.process(samples);
    return samples_to_pcm16le(samples);
}

PcmChunk joined(std::vector<PcmChunk> const& chunks)
{
    PcmChunk all;
    for (auto const& chunk : chunks)
        all.insert(all.end(), chunk.begin(), chunk.end());
    return all;
}

// A view, not a copy: the vector must outlive it, and from + count must not exceed its size.
std::span<float const> part(std::vector<float> const& samples, std::size_t from, std::size_t count)
{
    return {samples.data() + from, count};
}

TEST_F(ConditionedPath, SamplesWaitingForTheirFrameAreSentOnce)
{
    LogCapture logs;
    auto receiver = start(48000);
    auto const input = tone(960);

    ASSERT_TRUE(push(part(input, 0, 300)));
    EXPECT_TRUE(test::drain(receiver).empty());
    // The meter still moves, from the samples as captured.
    EXPECT_FLOAT_EQ(capture->rms(), measure_levels(part(input, 0, 300)).rms);
    EXPECT_EQ(logs.count("Noise gate stats"), 0u);

    ASSERT_TRUE(push(part(input, 300, 300)));
    ASSERT_TRUE(push(part(input, 600, 360)));
    auto const chunks = test::drain(receiver);
    // After 300 samples no frame is full; after 600 one is sent and 120 wait; the last 360
    // complete the second. A frame is 480 samples of two bytes, hence 960 bytes.
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].size(), 960u);
    EXPECT_EQ(chunks[1].size(), 960u);
    EXPECT_EQ(joined(chunks), conditioned(input, 48000));
    EXPECT_EQ(logs.count("Noise gate stats (5s): 1 passed, 0 gated (0.0% silenced), gate=0.0000, rms="), 1u);
}

TEST_F(ConditionedPath, FlushSendsEverythingTheDenoiserHeld)
{
    struct Case {
        std::string_view name;
        std::size_t before_flush;
        std::size_t flush_buffer;
        std::size_t chunks_after_flush_request;
    };
    // In the first case 120 samples wait, 100 join them and 260 zeros fill the frame. In the
    // second, 120 + 400 completes one frame and leaves 40 to be padded, yet both frames arrive as
    // a single chunk.
    Case const cases[] = {
        {"flush buffer completes no frame", 600, 100, 1},
        {"flush buffer completes a frame", 600, 400, 1},
        {"nothing waits but the flush buffer", 480, 100, 1},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture logs;
        auto receiver = start(48000);
        auto const input = tone(c.before_flush + c.flush_buffer);
        ASSERT_TRUE(push(part(input, 0, c.before_flush)));
        auto sent = test::drain(receiver);

        // The request comes before the push because the flush is expected to be done once the next
        // captured buffer has been handled.
        capture->request_flush();
        ASSERT_TRUE(push(part(input, c.before_flush, c.flush_buffer)));
        EXPECT_TRUE(cells().flushed.load());
        auto const flushed = test::drain(receiver);
        EXPECT_EQ(flushed.size(), c.chunks_after_flush_request);
        sent.insert(sent.end(), flushed.begin(), flushed.end());

        // Every sample captured, in order, then zeros up to the end of the last frame.
        auto padded = input;
        // Rounds up to whole frames: 700 samples become 960, 1000 become 1440. The zeros are added
        // before conditioning, since the filter can still ring into them.
        padded.resize((input.size() + 479) / 480 * 480, 0.0f);
        EXPECT_EQ(joined(sent), conditioned(padded, 48000));
        EXPECT_TRUE(logs.contains("Flushed 960 bytes of DSP-buffered audio"));
    }
}

TEST_F(ConditionedPath, WithoutTheDenoiserEachBufferIsSentAtOnce)
{
    // Capturing has to begin before start, which opens the microphone and logs the denoiser
    // decision checked below.
    LogCapture logs;
    auto receiver = start(44100);
    EXPECT_TRUE(logs.contains("RNNoise denoiser skipped (source_rate=44100Hz, requires 48kHz)"));
    EXPECT_FALSE(logs.contains("RNNoise denoiser enabled"));
    auto const input = tone(250);

    ASSERT_TRUE(push(part(input, 0, 100)));
    ASSERT_TRUE(push(part(input, 100, 150)));
    EXPECT_EQ(joined(test::drain(receiver)), conditioned(input, 44100));

    // Nothing is held back, so a flush has nothing to send.
    capture->request_flush();
    ASSERT_TRUE(push(tone(50)));
    EXPECT_TRUE(cells().flushed.load());
    // The 50 samples that came with the flush request are not sent either, unlike with the
    // denoiser, where the flush buffer is part of the output.
    EXPECT_TRUE(test::drain(receiver).empty());
    EXPECT_FALSE(logs.contains("Flushed"));
}

TEST_F(ConditionedPath, GateSilencesQuietBuffersAndReportsEveryFiveSeconds)
{
    LogCapture logs;
    auto receiver = start(44100);
    ASSERT_TRUE(push(tone(100)));
    EXPECT_EQ(logs.count("Noise gate stats (5s): 1 passed, 0 gated (0.0% silenced), gate=0.0000, rms="), 1u);
    ASSERT_TRUE(push(tone(100)));
    ASSERT_TRUE(push(tone(100)));
    EXPECT_EQ(logs.count("Noise gate stats"), 1u);
    test::drain(receiver);

    cells().gate_threshold.store(0.9f);
    ASSERT_TRUE(push(tone(100)));
    ASSERT_TRUE(push(tone(64)));
    // A gated buffer is replaced by zeros of the same length, not dropped, so timing is kept: 100
    // samples give 200 bytes and 64 give 128.
    EXPECT_EQ(test::drain(receiver), (std::vector<PcmChunk>{PcmChunk(200, 0), PcmChunk(128, 0)}));

    now += 5000;
    ASSERT_TRUE(push(tone(100)));
    // Counts start afresh after a report, so the first buffer is missing here: two passed since
    // then, and three were gated, which is 3 / 5 = 60 percent.
    EXPECT_EQ(logs.count("Noise gate stats (5s): 2 passed, 3 gated (60.0% silenced), gate=0.9000, rms="), 1u);
}

TEST_F(ConditionedPath, PreRollHoldsConditionedChunks)
{
    // Opened by hand because start would begin forwarding at once, and these buffers must arrive
    // before that.
    open({44100, 1, SampleFormat::F32});
    capture->set_raw_mode(false);
    ASSERT_TRUE(capture->try_init().has_value());
    auto const input = tone(300);
    ASSERT_TRUE(push(part(input, 0, 120)));
    ASSERT_TRUE(push(part(input, 120, 180)));
    EXPECT_GT(capture->noise_floor(), 0.0f);
    auto receiver = capture->start_forwarding();
    ASSERT_TRUE(receiver.has_value());
    auto const chunks = test::drain(*receiver);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(joined(chunks), conditioned(input, 44100));
}

TEST_F(ConditionedPath, SpeexDenoiserSendsEachCapturedSampleOnce)
{
    // Must be set before start, as open reads it when choosing the denoiser.
    use_real_denoiser = true;
    auto receiver = start(48000);
    std::mt19937 random(3);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    std::size_t pushed = 0;
    // Buffers of 10 ms and an odd size, as a sound server delivers them.
    for (std::size_t size : {441u, 480u, 512u, 333u, 960u, 17u, 1024u}) {
        std::vector<float> buffer(size);
        for (float& x : buffer)
            x = noise(random);
        ASSERT_TRUE(push(buffer));
        pushed += size;
    }
    std::size_t const bytes = joined(test::drain(receiver)).size();
    // The sizes add up to 3767 samples, which is 7 full frames or 6720 bytes, with 407 samples
    // still waiting. Only the length is compared because this denoiser may change the values.
    EXPECT_EQ(bytes, pushed / 480 * 480 * 2);
}

}
}
