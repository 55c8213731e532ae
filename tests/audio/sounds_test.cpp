/*
 * Checks the notification chimes from the single tone up to playback. Tones and mixes are sample
 * sources that are read one value at a time until they return nothing, so most tests drain them
 * into a vector and compare lengths, envelopes, pitch or exact sums. The playback tests give a
 * fake output to the play functions, wait for the sound's own thread to finish and compare what
 * the output received with a freshly drained chime.
 */
#include "audio/sounds.h"

#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "support/fake_audio_output.h"
#include "support/log_capture.h"

namespace parlavo::audio {
namespace {

using testing::FakeAudioOutput;
using namespace std::chrono_literals;

// Reads until the source reports its end, so the source is used up afterwards. The forwarding
// reference accepts both named sources and temporaries.
template <typename Source> std::vector<float> drain(Source&& source)
{
    std::vector<float> samples;
    while (std::optional<float> sample = source.next())
        samples.push_back(*sample);
    return samples;
}

// A plain sine of one partial, loud and slow to decay, for mixing tests.
ChimeTone plain_tone(float hz, float volume, std::uint64_t samples)
{
    // With a decay of ten seconds the level hardly falls over a few hundred samples, so peaks stay
    // close to `volume`.
    return ChimeTone({.partials = {{1.0f, 1.0f}},
                      .base_hz = hz,
                      .decay_s = 10.0f,
                      .volume = volume,
                      .total_samples = samples,
                      .attack_samples = 10});
}

// Lengths follow from 44100 samples per second: 160 ms are 7056 samples, 120 ms are 5292 and 200
// ms are 8820. The first sample is zero because the attack starts from nothing, which avoids a
// click, and a finished source keeps returning nothing.
TEST(Chimes, LastTheirLengthAndStartSilent)
{
    struct Case {
        std::string_view name;
        std::function<std::unique_ptr<platform::SampleSource>()> make;
        std::size_t samples;
        std::uint64_t duration_ms;
    };
    Case const cases[] = {
        {"start", [] { return std::make_unique<ChimeTone>(start_chime()); }, 7056, 160},
        {"stop", [] { return std::make_unique<CompositeTone>(stop_chime()); }, 5292, 120},
        {"error", [] { return std::make_unique<CompositeTone>(error_chime()); }, 8820, 200},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = c.make();
        std::vector<float> samples = drain(*source);
        ASSERT_EQ(samples.size(), c.samples);
        EXPECT_EQ(samples.front(), 0.0f);
        EXPECT_NE(samples[1], 0.0f);
        EXPECT_EQ(source->next(), std::nullopt);
        for (float sample : samples)
            ASSERT_LE(std::abs(sample), 1.0f);
    }
    EXPECT_EQ(start_chime().total_duration_ms(), 160u);
    EXPECT_EQ(start_chime().sample_rate(), 44100u);
    EXPECT_EQ(stop_chime().total_duration_ms(), 120u);
    EXPECT_EQ(error_chime().total_duration_ms(), 200u);
}

TEST(Chimes, StartChimeStaysWithinItsDecayEnvelope)
{
    // Partials (1, 1) and (2, 0.2) at volume 0.09, decaying with 70 ms.
    std::vector<float> samples = drain(start_chime());
    float loudest = 0.0f;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        float const t = static_cast<float>(i) / 44100.0f;
        // The partial amplitudes add up to at most 1 + 0.2, which times the volume 0.09 gives a
        // ceiling of 0.108 before decay. The small extra term allows for float rounding.
        float bound = std::exp(-t / 0.07f) * 1.2f * 0.09f + 1e-6f;
        // The first 441 samples, or 10 ms, rise as a squared sine from 0 at the first sample to 1
        // at the end of the attack.
        if (i < 441)
            bound *= std::pow(std::sin(static_cast<float>(i) / 441.0f * 1.5707964f), 2.0f);
        ASSERT_LE(std::abs(samples[i]), bound + 1e-6f) << "sample " << i;
        loudest = std::max(loudest, std::abs(samples[i]));
    }
    // A silent chime would pass every upper bound, so the loudest sample must also reach a good
    // part of the ceiling.
    EXPECT_GT(loudest, 0.07f);
}

// The frequency of a decaying sine over a short window, from x[n-1] + x[n+1] = 2 cos(w) x[n].
double frequency_near(std::vector<float> const& samples, std::size_t from, std::size_t to)
{
    // Each sample's relation to its neighbours gives an estimate of 2 cos(w). Weighting by x[n]
    // and summing favours the loud samples and avoids dividing by values near zero. `acos` then
    // gives radians per sample, which are scaled to hertz. The window must leave one sample free
    // on each side, because n - 1 and n + 1 are read.
    double cross = 0.0;
    double square = 0.0;
    for (std::size_t n = from; n < to; ++n) {
        cross += (static_cast<double>(samples[n - 1]) + samples[n + 1]) * samples[n];
        square += static_cast<double>(samples[n]) * samples[n];
    }
    return std::acos(cross / (2.0 * square)) * 44100.0 / (2.0 * std::numbers::pi);
}

TEST(ChimeTone, GlidesLinearlyInPitch)
{
    // The stop chime's upper voice.
    ChimeTone tone({.partials = {{1.0f, 1.0f}},
                    .base_hz = 1318.0f,
                    .glide_hz_per_s = -200.0f,
                    .decay_s = 0.035f,
                    .volume = 0.1f,
                    .total_samples = 5292,
                    .attack_samples = 220});
    std::vector<float> samples = drain(tone);
    ASSERT_EQ(samples.size(), 5292u);
    // The window is centred on sample 350, where the glide has lowered the pitch by about 1.6 Hz,
    // to 1316.4. Near the end, after 0.12 s, it has fallen by 24 Hz to 1294.
    EXPECT_NEAR(frequency_near(samples, 300, 400), 1318.0 - 200.0 * 350 / 44100.0, 1.0);
    EXPECT_NEAR(frequency_near(samples, 5180, 5290), 1318.0 - 200.0 * 0.12, 1.0);
}

// The mix lasts as long as its longest voice, and the shorter one adds nothing after its 300
// samples. Two voices at volume 0.3 stay below full scale, so no clamping disturbs the exact
// comparison.
TEST(CompositeTone, SumsItsVoicesSampleBySample)
{
    std::vector<float> const high = drain(plain_tone(880.0f, 0.3f, 500));
    std::vector<float> const low = drain(plain_tone(440.0f, 0.3f, 300));
    CompositeTone mix({{plain_tone(880.0f, 0.3f, 500), 0}, {plain_tone(440.0f, 0.3f, 300), 0}});

    EXPECT_EQ(mix.total_samples(), 500u);
    std::vector<float> const mixed = drain(mix);
    ASSERT_EQ(mixed.size(), 500u);
    for (std::size_t i = 0; i < mixed.size(); ++i)
        ASSERT_EQ(mixed[i], high[i] + (i < low.size() ? low[i] : 0.0f)) << "sample " << i;
}

// The offset is given in milliseconds: 10 ms are 441 samples. The total length is where the last
// voice ends, 441 + 1000, and not the longest voice alone.
TEST(CompositeTone, LaterVoicesEnterAtTheirOffset)
{
    std::vector<float> const first = drain(plain_tone(500.0f, 0.3f, 1000));
    std::vector<float> const second = drain(plain_tone(700.0f, 0.3f, 1000));
    CompositeTone mix({{plain_tone(500.0f, 0.3f, 1000), 0}, {plain_tone(700.0f, 0.3f, 1000), 10}});

    EXPECT_EQ(mix.total_samples(), 441u + 1000u);
    std::vector<float> const mixed = drain(mix);
    ASSERT_EQ(mixed.size(), 1441u);
    for (std::size_t i = 0; i < mixed.size(); ++i) {
        float const expected = (i < 1000 ? first[i] : 0.0f) + (i >= 441 ? second[i - 441] : 0.0f);
        ASSERT_EQ(mixed[i], expected) << "sample " << i;
    }
}

// Two equal voices of 0.9 add up to about 1.8 at their peaks and must be held at exactly 1.0 and
// -1.0. A mix without voices has length zero and ends at once.
TEST(CompositeTone, ClampsTheSumAndMayBeEmpty)
{
    std::vector<float> const mixed =
        drain(CompositeTone({{plain_tone(100.0f, 0.9f, 400), 0}, {plain_tone(100.0f, 0.9f, 400), 0}}));
    EXPECT_EQ(*std::max_element(mixed.begin(), mixed.end()), 1.0f);
    EXPECT_EQ(*std::min_element(mixed.begin(), mixed.end()), -1.0f);

    CompositeTone empty({});
    EXPECT_EQ(empty.total_samples(), 0u);
    EXPECT_EQ(empty.next(), std::nullopt);
}

TEST(PlaySound, PlaysEachChimeOnItsOwnThread)
{
    struct Case {
        std::string_view name;
        void (*play)(std::shared_ptr<platform::AudioOutput>);
        std::string thread_name;
        std::vector<float> samples;
    };
    Case const cases[] = {
        {"start", play_start_sound, "sound-start", drain(start_chime())},
        {"stop", play_stop_sound, "sound-stop", drain(stop_chime())},
        {"error", play_error_sound, "sound-error", drain(error_chime())},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto output = std::make_shared<FakeAudioOutput>();
        c.play(output);
        // The play call does not wait for the sound, so the test has to wait until the output is
        // released before looking at the recorded playback.
        ASSERT_TRUE(output->wait_for_released(1, 5s));
        auto playbacks = output->playbacks();
        ASSERT_EQ(playbacks.size(), 1u);
        EXPECT_EQ(playbacks[0].thread_name, c.thread_name);
        EXPECT_EQ(playbacks[0].samples, c.samples);
        EXPECT_TRUE(playbacks[0].released);
    }
}

// Three sounds started back to back must all reach the output. None may replace or cancel one that
// is still playing.
TEST(PlaySound, SoundsCloseTogetherOverlap)
{
    auto output = std::make_shared<FakeAudioOutput>();
    play_start_sound(output);
    play_stop_sound(output);
    play_error_sound(output);
    ASSERT_TRUE(output->wait_for_released(3, 5s));
    EXPECT_EQ(output->playbacks().size(), 3u);
}

// The output can fail when it is opened or later when the sink is created. Either way the sound is
// simply skipped, without a playback and without a log line, since a missing chime must not
// disturb a dictation.
TEST(PlaySound, MissingOutputMeansSilence)
{
    for (bool const failing_sink : {false, true}) {
        SCOPED_TRACE(failing_sink ? "sink fails" : "output fails");
        auto output = std::make_shared<FakeAudioOutput>();
        (failing_sink ? output->sink_error : output->open_error) = "Connection refused";
        testing::LogCapture logs;

        play_error_sound(output);

        // The attempt runs on another thread, so the test first waits until it has been made.
        // Checking earlier would find no playback merely because nothing had happened yet.
        ASSERT_TRUE(output->wait_for_opens(1, 5s));
        EXPECT_TRUE(output->playbacks().empty());
        EXPECT_TRUE(logs.records().empty());
    }
}

}
}
