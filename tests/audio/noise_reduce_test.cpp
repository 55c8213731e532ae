/*
 * Tests the noise reducer in two ways. A denoiser that merely scales shows how input of any length
 * is cut into frames of 480 samples, with the remainder kept for the next call or padded by a
 * flush. The real denoiser is then run on generated noise and a tone, where only loudness is
 * compared because exact output cannot be predicted.
 */
#include "audio/noise_reduce.h"

#include <cmath>
#include <numeric>
#include <random>

#include <gtest/gtest.h>

#include "audio/sample_conversion.h"
#include "audio/speex_denoiser.h"
#include "scaling_denoiser.h"

namespace parlavo::audio {
namespace {

// Every sample equals its position in the stream, so a lost, repeated or swapped sample shows up
// as a wrong value. Whole numbers this small are exact in a float and can be compared with
// equality.
std::vector<float> ramp(std::size_t count, float start)
{
    std::vector<float> samples(count);
    std::iota(samples.begin(), samples.end(), start);
    return samples;
}

// Two calls of 300 samples make 600: one frame of 480 and 120 left waiting. The flush fills those
// 120 with 360 zeros to make a second frame, and a further flush has nothing to send, so the
// denoiser runs exactly twice.
TEST(NoiseReducer, HandsOutWholeFramesAndKeepsTheRest)
{
    auto frames = std::make_shared<int>(0);
    NoiseReducer reducer(std::make_unique<test::ScalingDenoiser>(2.0f, frames));

    EXPECT_TRUE(reducer.process(ramp(300, 0.0f)).empty());
    EXPECT_EQ(reducer.waiting_samples(), 300u);

    auto const first = reducer.process(ramp(300, 300.0f));
    ASSERT_EQ(first.size(), 480u);
    EXPECT_EQ(reducer.waiting_samples(), 120u);
    // Samples keep their order across calls: the frame is samples 0..479, doubled.
    for (std::size_t i = 0; i < first.size(); ++i)
        ASSERT_EQ(first[i], 2.0f * static_cast<float>(i)) << i;

    auto const last = reducer.flush();
    ASSERT_EQ(last.size(), 480u);
    EXPECT_EQ(last[0], 2.0f * 480.0f);
    EXPECT_EQ(last[119], 2.0f * 599.0f);
    EXPECT_TRUE(std::all_of(last.begin() + 120, last.end(), [](float x) { return x == 0.0f; }));
    EXPECT_EQ(reducer.waiting_samples(), 0u);
    EXPECT_TRUE(reducer.flush().empty());
    EXPECT_EQ(*frames, 2);
}

// The 100 samples left waiting go first: 100 + 1000 = 1100 gives two frames and 140 over. Without
// a remainder, 1000 gives two frames and 40 over. An empty call changes nothing.
TEST(NoiseReducer, OneCallMayCompleteSeveralFrames)
{
    NoiseReducer reducer(std::make_unique<test::ScalingDenoiser>(1.0f));
    reducer.process(ramp(100, 0.0f));
    auto const out = reducer.process(ramp(1000, 100.0f));
    ASSERT_EQ(out.size(), 960u);
    EXPECT_EQ(out, ramp(960, 0.0f));
    EXPECT_EQ(reducer.waiting_samples(), 140u);

    NoiseReducer idle(std::make_unique<test::ScalingDenoiser>(1.0f));
    EXPECT_EQ(idle.process(ramp(1000, 0.0f)).size(), 960u);
    EXPECT_EQ(idle.waiting_samples(), 40u);
    EXPECT_TRUE(idle.process({}).empty());
    EXPECT_EQ(idle.waiting_samples(), 40u);
}

TEST(SpeexDenoiser, QuietsSteadyNoiseAndKeepsTheScale)
{
    NoiseReducer reducer;
    // A fixed seed gives the same noise on each run, so the loudness limits do not pass or fail by
    // chance.
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    // Two seconds to let the preprocessor learn the noise, then one to measure.
    std::vector<float> input(3 * denoise_sample_rate);
    for (float& x : input)
        x = noise(random);
    auto const output = reducer.process(input);
    // Three seconds are a whole number of frames, so nothing stays waiting and the same offsets
    // can be used in the input and the output below.
    ASSERT_EQ(output.size(), input.size());

    std::span<float const> const settled_in(input.data() + 2 * denoise_sample_rate, denoise_sample_rate);
    std::span<float const> const settled_out(output.data() + 2 * denoise_sample_rate, denoise_sample_rate);
    float const before = measure_levels(settled_in).rms;
    float const after = measure_levels(settled_out).rms;
    // Checks the test signal itself: the rms of noise with mean zero is its standard deviation,
    // 0.02.
    EXPECT_NEAR(before, 0.02f, 0.002f);
    // Full scale 1.0 on both sides: a wrong scale would make noise louder or vanish.
    EXPECT_LT(after, before * 0.5f);
    EXPECT_GT(after, 0.0f);
}

// Complements the noise test, which a denoiser that mutes everything could nearly satisfy. The
// burst has to keep more than half of its rms, and its peak must stay below full scale.
TEST(SpeexDenoiser, LetsSpeechOverTheNoiseThrough)
{
    NoiseReducer reducer;
    std::mt19937 random(11);
    std::normal_distribution<float> noise(0.0f, 0.01f);
    // One second of room noise, then a loud vowel-like burst of 200 ms.
    std::vector<float> input(denoise_sample_rate + denoise_sample_rate / 5);
    for (std::size_t i = 0; i < input.size(); ++i) {
        input[i] = noise(random);
        if (i >= denoise_sample_rate)
            input[i] += 0.3f * std::sin(2.0f * 3.14159265f * 220.0f * static_cast<float>(i) / 48000.0f);
    }
    auto const out = reducer.process(input);
    ASSERT_EQ(out.size(), input.size());
    std::span<float const> const burst_in(input.data() + denoise_sample_rate, denoise_sample_rate / 5);
    std::span<float const> const burst_out(out.data() + denoise_sample_rate, denoise_sample_rate / 5);
    EXPECT_GT(measure_levels(burst_out).rms, 0.5f * measure_levels(burst_in).rms);
    EXPECT_LT(measure_levels(burst_out).peak, 1.0f);
}

}
}
