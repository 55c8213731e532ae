/*
 * Synthesises three short chimes and plays each on a detached thread. A `play_*` call passes the
 * output and a maker function to `play_on_own_thread`; the new thread opens the output, builds the
 * sound there and waits for its end. `ChimeTone::next` computes one sample per call from phases it
 * carries along, and `CompositeTone::next` sums the tones that have started. Both count samples
 * and return none once their length is reached; neither can be rewound.
 */
#include "audio/sounds.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <system_error>
#include <thread>

namespace parlavo::audio {

namespace {

constexpr float pi = std::numbers::pi_v<float>;
constexpr float two_pi = 2.0f * pi;

// The closure holds its own reference to the output, so the caller may drop theirs at once.
// `thread_name` stays a bare pointer and must outlive the thread, as the string literals passed
// here do; Linux allows it 15 characters.
void play_on_own_thread(std::shared_ptr<platform::AudioOutput> output, char const* thread_name,
                        std::unique_ptr<platform::SampleSource> (*make_sound)())
{
    auto play = [output = std::move(output), thread_name, make_sound] {
        pthread_setname_np(pthread_self(), thread_name);
        auto stream = output->open_default_output();
        if (!stream.has_value())
            return;
        auto sink = (*stream)->playback_sink_new();
        if (!sink.has_value())
            return;
        (*sink)->append(make_sound());
        (*sink)->wait_end();
    };
    try {
        std::thread(std::move(play)).detach();
    } catch (std::system_error const&) {
        // Without a thread there is no sound; the caller is not to be held up or told.
    }
}

}

// `m_phases` is sized from the member because `shape.partials` has been moved from by then, so
// `m_partials` must stay declared before it.
ChimeTone::ChimeTone(ChimeShape shape)
    : m_partials(std::move(shape.partials))
    , m_phases(m_partials.size(), 0.0f)
    , m_total_samples(shape.total_samples)
    , m_attack_samples(shape.attack_samples)
    , m_base_hz(shape.base_hz)
    , m_glide_hz_per_s(shape.glide_hz_per_s)
    , m_decay_s(shape.decay_s)
    , m_volume(shape.volume)
{
}

std::optional<float> ChimeTone::next()
{
    if (m_sample_index >= m_total_samples)
        return std::nullopt;
    float const rate = static_cast<float>(m_sample_rate);
    float const t = static_cast<float>(m_sample_index) / rate;
    float const frequency = m_glide_hz_per_s * t + m_base_hz;

    float sum = 0.0f;
    // Accumulating the phase keeps the wave continuous while the frequency glides; at 784 Hz a
    // step is 784 / 44100 * 2π, about 0.112 radians.
    for (std::size_t i = 0; i < m_partials.size(); ++i) {
        // The phase steps before the sine is taken: the first sample is already one step in.
        float phase = m_phases[i] + ((m_partials[i].ratio * frequency) * (1.0f / rate)) * 2.0f * pi;
        // One subtraction is enough while a partial stays below the sample rate, as its step is
        // then less than a full turn.
        if (phase > two_pi)
            phase -= two_pi;
        m_phases[i] = phase;
        sum += std::sin(phase) * m_partials[i].amplitude;
    }

    float envelope = 1.0f;
    // With 441 attack samples, index 0 gives 0, index 220 about 0.5, and from 441 on the envelope
    // is 1. Zero attack samples skip the branch, and with it the division.
    if (m_sample_index < m_attack_samples) {
        float const rise =
            std::sin((static_cast<float>(m_sample_index) / static_cast<float>(m_attack_samples)) * (pi / 2.0f));
        envelope = rise * rise;
    }
    float const output = std::exp(-t / m_decay_s) * (sum * envelope) * m_volume;
    ++m_sample_index;
    return output;
}

CompositeTone::CompositeTone(std::vector<std::pair<ChimeTone, std::uint64_t>> voices)
{
    for (auto& [tone, start_ms] : voices) {
        // Multiplying first keeps the rounding below one sample: 10 ms gives 441.
        std::uint64_t const start = start_ms * m_sample_rate / 1000;
        // The mix lasts until its latest end; with no voices the length stays 0 and `next` ends at
        // once.
        m_total_samples = std::max(m_total_samples, start + tone.total_samples());
        m_start_samples.push_back(start);
        m_tones.push_back(std::move(tone));
    }
}

std::optional<float> CompositeTone::next()
{
    if (m_position >= m_total_samples)
        return std::nullopt;
    float sum = 0.0f;
    for (std::size_t i = 0; i < m_tones.size(); ++i) {
        // A tone not yet due is not asked for a sample, so its fade-in and decay begin when it
        // enters.
        if (m_start_samples[i] > m_position)
            continue;
        if (std::optional<float> sample = m_tones[i].next())
            sum += *sample;
    }
    ++m_position;
    return std::clamp(sum, -1.0f, 1.0f);
}

// 7056 samples last 160 ms, the fade-in 10 ms; by the end the decay is down to exp(-0.16 / 0.07),
// about 0.1.
ChimeTone start_chime()
{
    return ChimeTone({.partials = {{1.0f, 1.0f}, {2.0f, 0.2f}},
                      .base_hz = 784.0f,
                      .glide_hz_per_s = 15.0f,
                      .decay_s = 0.07f,
                      .volume = 0.09f,
                      .total_samples = 7056,
                      .attack_samples = 441});
}

CompositeTone stop_chime()
{
    ChimeTone high({.partials = {{1.0f, 1.0f}},
                    .base_hz = 1318.0f,
                    .glide_hz_per_s = -200.0f,
                    .decay_s = 0.035f,
                    .volume = 0.1f,
                    .total_samples = 5292,
                    .attack_samples = 220});
    ChimeTone low({.partials = {{1.0f, 1.0f}},
                   .base_hz = 988.0f,
                   .glide_hz_per_s = -150.0f,
                   .decay_s = 0.04f,
                   .volume = 0.1f,
                   .total_samples = 5292,
                   .attack_samples = 220});
    return CompositeTone({{std::move(high), 0}, {std::move(low), 0}});
}

// Both tones start at 0 and sound together for 200 ms, 26 Hz apart at first and 30 Hz at the end,
// which is heard as a rough beating.
CompositeTone error_chime()
{
    ChimeTone first({.partials = {{1.0f, 1.0f}, {2.0f, 0.35f}, {3.0f, 0.15f}},
                     .base_hz = 466.0f,
                     .glide_hz_per_s = -100.0f,
                     .decay_s = 0.06f,
                     .volume = 0.12f,
                     .total_samples = 8820,
                     .attack_samples = 220});
    ChimeTone second({.partials = {{1.0f, 1.0f}, {2.0f, 0.3f}},
                      .base_hz = 440.0f,
                      .glide_hz_per_s = -120.0f,
                      .decay_s = 0.065f,
                      .volume = 0.12f,
                      .total_samples = 8820,
                      .attack_samples = 220});
    return CompositeTone({{std::move(first), 0}, {std::move(second), 0}});
}

void play_start_sound(std::shared_ptr<platform::AudioOutput> output)
{
    play_on_own_thread(std::move(output), "sound-start", []() -> std::unique_ptr<platform::SampleSource> {
        return std::make_unique<ChimeTone>(start_chime());
    });
}

void play_stop_sound(std::shared_ptr<platform::AudioOutput> output)
{
    play_on_own_thread(std::move(output), "sound-stop", []() -> std::unique_ptr<platform::SampleSource> {
        return std::make_unique<CompositeTone>(stop_chime());
    });
}

void play_error_sound(std::shared_ptr<platform::AudioOutput> output)
{
    play_on_own_thread(std::move(output), "sound-error", []() -> std::unique_ptr<platform::SampleSource> {
        return std::make_unique<CompositeTone>(error_chime());
    });
}

}
