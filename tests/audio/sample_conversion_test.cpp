/*
 * Checks the arithmetic between device samples and the PCM chunks sent on: mixing channels down to
 * mono floats, turning floats into 16-bit little-endian bytes, and measuring rms and peak. The
 * cases concentrate on the edges, such as short last frames, clipping, NaN and infinity. One test
 * chains downmix and conversion to show what the two different scales do to 16-bit input.
 */
#include "audio/sample_conversion.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "pcm_values.h"

namespace parlavo::audio {
namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// Input is divided by 32768, so -32768 becomes exactly -1.0 while 32767 stays just below 1.0. A
// short last frame is still divided by the full channel count: a lone 8192 in stereo gives 0.125.
// Zero channels must give an empty result instead of a division by zero.
TEST(Downmix, I16FramesBecomeTheirMean)
{
    struct Case {
        std::string_view name;
        std::vector<std::int16_t> samples;
        std::uint32_t channels;
        std::vector<float> mono;
    };
    Case const cases[] = {
        {"mono scales by 2^-15", {-32768, 32767, 16384}, 1, {-1.0f, 32767.0f / 32768.0f, 0.5f}},
        {"stereo averages", {16384, -16384, 32767, 32767}, 2, {0.0f, 32767.0f / 32768.0f}},
        {"short last frame still divided by the channel count",
         {100, 200, 300, 400, 8192},
         2,
         {150.0f / 32768.0f, 350.0f / 32768.0f, 8192.0f / 32768.0f / 2.0f}},
        {"three channels", {3, 3, 3, 30, 0, 0}, 3, {3.0f / 32768.0f, 10.0f / 32768.0f}},
        {"empty buffer", {}, 2, {}},
        {"no channels give no samples", {1, 2}, 0, {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const mono = downmix_i16_to_mono(c.samples, c.channels);
        // Has to stop the test on a mismatch, because the loop below indexes both vectors by the
        // same count.
        ASSERT_EQ(mono.size(), c.mono.size());
        for (std::size_t i = 0; i < mono.size(); ++i)
            EXPECT_FLOAT_EQ(mono[i], c.mono[i]) << "sample " << i;
    }
}

TEST(Downmix, F32SamplesAreTakenAsTheyAre)
{
    auto const mono = downmix_f32_to_mono(std::vector<float>{0.5f, -0.25f, 1.5f, 0.5f, 0.75f}, 2);
    EXPECT_EQ(mono, (std::vector<float>{0.125f, 1.0f, 0.375f}));
    auto const passed = downmix_f32_to_mono(std::vector<float>{2.0f, -3.0f}, 1);
    EXPECT_EQ(passed, (std::vector<float>{2.0f, -3.0f}));
}

// Scaling by 32767 on both sides makes the range symmetric, so -32768 is never produced. Values
// are cut toward zero and not rounded: 16383.5 becomes 16383, and -16383.5 becomes -16383.
// Infinity turns into silence and is not clamped like other values that are too large.
TEST(SamplesToPcm16le, ScalesBy32767AndTruncates)
{
    struct Case {
        std::string_view name;
        float sample;
        std::int16_t value;
    };
    Case const cases[] = {
        {"full scale", 1.0f, 32767},
        {"negative full scale stays symmetric", -1.0f, -32767},
        {"half truncates down", 0.5f, 16383},
        {"negative half truncates toward zero", -0.5f, -16383},
        {"above full scale clamps", 3.0f, 32767},
        {"below negative full scale clamps", -3.0f, -32767},
        {"not a number becomes silence", nan, 0},
        {"infinity becomes silence", inf, 0},
        {"negative infinity becomes silence", -inf, 0},
        {"zero", 0.0f, 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(test::pcm_values(samples_to_pcm16le(std::vector<float>{c.sample})),
                  std::vector<std::int16_t>{c.value});
    }
}

// 32767 is 0x7fff and is written as ff 7f; -32767 is 0x8001 and is written as 01 80.
TEST(SamplesToPcm16le, WritesLowByteFirst)
{
    EXPECT_EQ(samples_to_pcm16le(std::vector<float>{1.0f, -1.0f}), (PcmChunk{0xff, 0x7f, 0x01, 0x80}));
    EXPECT_TRUE(samples_to_pcm16le({}).empty());
}

// Division by 32768 followed by multiplication by 32767 leaves slightly less than the input, and
// truncation then drops a whole step: 1000 becomes 999.97 and then 999. Zero is unchanged.
TEST(SamplesToPcm16le, SixteenBitInputComesOutOneStepSmaller)
{
    std::vector<std::int16_t> const in = {1000, 32767, -32768, -1000, 0};
    auto const out = test::pcm_values(samples_to_pcm16le(downmix_i16_to_mono(in, 1)));
    EXPECT_EQ(out, (std::vector<std::int16_t>{999, 32766, -32767, -999, 0}));
}

TEST(MeasureLevels, RmsAndPeakOfTheBuffer)
{
    struct Case {
        std::string_view name;
        std::vector<float> samples;
        float rms;
        float peak;
    };
    Case const cases[] = {
        {"empty buffer", {}, 0.0f, 0.0f},
        {"constant", {0.5f, -0.5f, 0.5f, -0.5f}, 0.5f, 0.5f},
        {"mixed", {0.0f, 0.6f, -0.8f}, std::sqrt((0.36f + 0.64f) / 3.0f), 0.8f},
        {"not a number zeroes rms but not the peak", {0.25f, nan, -0.5f}, 0.0f, 0.5f},
        {"infinity zeroes both", {0.25f, inf}, 0.0f, 0.0f},
        {"only not a number", {nan}, 0.0f, 0.0f},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const levels = measure_levels(c.samples);
        EXPECT_FLOAT_EQ(levels.rms, c.rms);
        EXPECT_FLOAT_EQ(levels.peak, c.peak);
    }
}

}
}
