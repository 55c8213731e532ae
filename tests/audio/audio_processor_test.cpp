/*
 * Feeds generated tones, square waves and silence through the audio processor and checks the gain,
 * envelope and samples that come out. Cases do not share a processor, because filter, envelope and
 * gain state last from one process call to the next, and process overwrites the buffer it is
 * given. Expected gains follow from 0.1 divided by the envelope, held between 0.5 and 20. The soft
 * limit curve is a free function and is checked on its own.
 */
#include "audio/audio_processor.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace parlavo::audio {
namespace {

constexpr float pi = 3.14159265f;

std::vector<float> sine(float frequency, float amplitude, std::uint32_t rate, float seconds)
{
    std::vector<float> samples(static_cast<std::size_t>(seconds * static_cast<float>(rate)));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = amplitude * std::sin(2.0f * pi * frequency * static_cast<float>(i) / static_cast<float>(rate));
    return samples;
}

// A square wave keeps |x| constant, so the envelope settles at its amplitude.
std::vector<float> square(float amplitude, std::uint32_t rate, float seconds)
{
    std::vector<float> samples(static_cast<std::size_t>(seconds * static_cast<float>(rate)));
    // The sign flips after 24 samples whatever the rate, so a period is 48 samples: 1 kHz at
    // 48000, another pitch at any other rate.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = (i / 24) % 2 == 0 ? amplitude : -amplitude;
    return samples;
}

TEST(AudioProcessor, EnvelopeCoefficientsAt48k)
{
    AudioProcessor processor(48000);
    // What matters is the distance from 1. For the release that is 0.000069, so a tolerance of
    // 1e-6 still pins it to about 1.5 percent.
    EXPECT_NEAR(processor.attack(), 0.995842f, 1e-6f);
    EXPECT_NEAR(processor.release(), 0.999931f, 1e-6f);
    EXPECT_EQ(processor.gain(), 1.0f);
    EXPECT_EQ(processor.envelope(), 0.0f);
}

TEST(AudioProcessor, SilenceLeavesGainAndEnvelopeAlone)
{
    AudioProcessor processor(48000);
    std::vector<float> silence(48000, 0.0f);
    processor.process(silence);
    EXPECT_EQ(processor.gain(), 1.0f);
    EXPECT_EQ(processor.envelope(), 0.0f);
    EXPECT_TRUE(std::all_of(silence.begin(), silence.end(), [](float x) { return x == 0.0f; }));
}

TEST(AudioProcessor, GainSteersTheEnvelopeTowardTheTarget)
{
    struct Case {
        std::string_view name;
        float amplitude;
        float gain;
    };
    // The unclamped gain is 0.1 / envelope: 0.1 / 0.01 = 10, 0.1 / 0.002 = 50 (cut to 20) and 0.1
    // / 0.5 = 0.2 (raised to 0.5). The last amplitude lies under the 0.001 gate, so the gain keeps
    // its starting value.
    Case const cases[] = {
        {"envelope 0.01 asks for 10", 0.01f, 10.0f},
        {"envelope 0.002 is capped at 20", 0.002f, 20.0f},
        {"envelope 0.5 is floored at 0.5", 0.5f, 0.5f},
        {"envelope below the gate leaves gain unchanged", 0.0005f, 1.0f},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        AudioProcessor processor(48000);
        // 1 kHz: far above the high-pass corner; ten seconds: many gain time constants.
        auto samples = square(c.amplitude, 48000, 10.0f);
        processor.process(samples);
        EXPECT_NEAR(processor.envelope(), c.amplitude, c.amplitude * 0.15f);
        EXPECT_NEAR(processor.gain(), c.gain, c.gain * 0.15f);
        if (processor.envelope() > 0.001f) {
            // Worked out from the measured envelope instead of the nominal amplitude, so the
            // envelope's own deviation of up to 15 percent drops out and 2 percent is enough here.
            float const desired = std::clamp(0.1f / processor.envelope(), 0.5f, 20.0f);
            EXPECT_NEAR(processor.gain(), desired, desired * 0.02f);
        } else {
            EXPECT_EQ(processor.gain(), 1.0f);
        }
    }
}

TEST(AudioProcessor, StateCarriesAcrossBuffers)
{
    auto const input = sine(300.0f, 0.05f, 48000, 0.5f);
    AudioProcessor whole(48000);
    auto one_buffer = input;
    whole.process(one_buffer);

    AudioProcessor split(48000);
    auto pieces = input;
    std::size_t start = 0;
    // These sizes add up to 967 of the 24000 samples; the remaining 23033 go in as one last
    // buffer.
    for (std::size_t size : {1u, 479u, 480u, 7u}) {
        split.process(std::span<float>(pieces.data() + start, size));
        start += size;
    }
    split.process(std::span<float>(pieces.data() + start, pieces.size() - start));
    // An exact float comparison: any state reset or rounded at a buffer boundary would show up as
    // a differing sample.
    EXPECT_EQ(pieces, one_buffer);
}

TEST(AudioProcessor, HighPassRemovesRumbleAndKeepsVoice)
{
    struct Case {
        std::string_view name;
        float frequency;
        float low;
        float high;
    };
    // As a ratio to a 1 kHz tone. The tones stay below the gain control's gate, so the
    // gain stays 1 and only the filter shapes them.
    Case const cases[] = {
        {"20 Hz rumble is cut", 20.0f, 0.0f, 0.1f},
        {"80 Hz corner is halved in power", 80.0f, 0.6f, 0.8f},
        {"300 Hz passes", 300.0f, 0.95f, 1.05f},
    };
    auto output_peak = [](float frequency) {
        AudioProcessor processor(48000);
        auto samples = sine(frequency, 0.0008f, 48000, 2.0f);
        processor.process(samples);
        EXPECT_EQ(processor.gain(), 1.0f);
        float peak = 0.0f;
        // Only the second of the two seconds counts, so the filter's response to the tone's sudden
        // start does not raise the peak.
        for (std::size_t i = samples.size() - 48000; i < samples.size(); ++i)
            peak = std::max(peak, std::fabs(samples[i]));
        return peak;
    };
    // Dividing by this peak cancels the input amplitude. Half the power at the corner is then a
    // ratio of about 0.707, inside the 0.6 to 0.8 range.
    float const reference = output_peak(1000.0f);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        float const ratio = output_peak(c.frequency) / reference;
        EXPECT_GE(ratio, c.low);
        EXPECT_LE(ratio, c.high);
    }
}

TEST(SoftLimit, BendsAboveZeroPointEight)
{
    struct Case {
        std::string_view name;
        float in;
        float out;
    };
    // With e as the excess over 0.8, the expected output is 0.8 + e / (1 + 5e). For 1.0 that is
    // 0.8 + 0.2 / 2 = 0.9; for large inputs the added part approaches 0.2, so the result stays
    // under 1.
    Case const cases[] = {
        {"at the knee unchanged", 0.8f, 0.8f},
        {"below the knee unchanged", -0.5f, -0.5f},
        {"full scale to 0.9", 1.0f, 0.9f},
        {"negative full scale keeps its sign", -1.0f, -0.9f},
        {"twice full scale", 2.0f, 0.8f + 1.2f / 7.0f},
        {"far above stays below one", 100.0f, 0.8f + 99.2f / 497.0f},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(soft_limit(c.in), c.out, 1e-5f);
        EXPECT_LT(std::fabs(soft_limit(c.in)), 1.0f);
    }
    EXPECT_TRUE(std::isnan(soft_limit(std::numeric_limits<float>::quiet_NaN())));
    EXPECT_NEAR(soft_limit(2.0f), 0.971f, 1e-3f);
}

}
}
