#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/audio_output.h"

// The feedback chimes: recording started, recording stopped, nothing recognised. They are
// synthesised sample by sample from a few decaying sine partials while the output plays
// them, so no sound files ship and nothing is computed ahead.
namespace parlavo::audio {

struct Partial {
    float ratio;  // times the current base frequency
    float amplitude;
};

struct ChimeShape {
    std::vector<Partial> partials;
    float base_hz = 0.0f;
    float glide_hz_per_s = 0.0f;  // negative glides down
    float decay_s = 1.0f;         // time constant of the exponential decay
    float volume = 0.0f;
    std::uint64_t total_samples = 0;
    std::uint64_t attack_samples = 0;  // sine-squared fade-in
};

// One decaying tone of harmonic partials with a linear pitch glide, at 44100 Hz. Consumed
// once, from the first sample to the last, by one thread.
class ChimeTone final : public platform::SampleSource {
public:
    explicit ChimeTone(ChimeShape shape);

    std::optional<float> next() override;

    std::uint64_t total_samples() const { return m_total_samples; }
    std::uint32_t sample_rate() const { return m_sample_rate; }
    std::uint16_t channels() const { return 1; }
    std::uint64_t total_duration_ms() const { return m_total_samples * 1000 / m_sample_rate; }

private:
    std::vector<Partial> m_partials;
    std::vector<float> m_phases;  // radians, one per partial
    std::uint64_t m_sample_index = 0;
    std::uint64_t m_total_samples;
    std::uint64_t m_attack_samples;
    std::uint32_t m_sample_rate = platform::playback_sample_rate;
    float m_base_hz;
    float m_glide_hz_per_s;
    float m_decay_s;
    float m_volume;
};

// Several tones mixed, each entering at its own offset; the sum is clamped to -1..1.
class CompositeTone final : public platform::SampleSource {
public:
    // Each tone with its start offset in milliseconds.
    explicit CompositeTone(std::vector<std::pair<ChimeTone, std::uint64_t>> voices);

    std::optional<float> next() override;

    std::uint64_t total_samples() const { return m_total_samples; }
    std::uint32_t sample_rate() const { return m_sample_rate; }
    std::uint16_t channels() const { return 1; }
    std::uint64_t total_duration_ms() const { return m_total_samples * 1000 / m_sample_rate; }

private:
    std::vector<ChimeTone> m_tones;
    std::vector<std::uint64_t> m_start_samples;
    std::uint64_t m_position = 0;
    std::uint64_t m_total_samples = 0;
    std::uint32_t m_sample_rate = platform::playback_sample_rate;
};

ChimeTone start_chime();
CompositeTone stop_chime();
CompositeTone error_chime();

// Each plays its chime on the default output from a detached thread of its own and
// returns at once; any failure (no thread, no output) just means no sound, and is not
// logged. Sounds started close together overlap.
void play_start_sound(std::shared_ptr<platform::AudioOutput> output);
void play_stop_sound(std::shared_ptr<platform::AudioOutput> output);
void play_error_sound(std::shared_ptr<platform::AudioOutput> output);

}
