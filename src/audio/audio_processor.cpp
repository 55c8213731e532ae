/*
 * Conditions a buffer in two passes: the high-pass filter over all samples, then envelope, gain
 * and limiter sample by sample. Filter memory, envelope and gain persist between calls, so buffers
 * must come from one stream, in order.
 */
#include "audio/audio_processor.h"

#include <algorithm>
#include <cmath>

namespace parlavo::audio {

namespace {

constexpr float two_pi_times_80_hz = 502.65485f;
constexpr float two_q = 1.4142135f;  // Q = 1/sqrt(2): no resonance at the corner
constexpr float limiter_knee = 0.8f;

}

AudioProcessor::AudioProcessor(std::uint32_t sample_rate)
{
    float const rate = static_cast<float>(sample_rate);
    float const w0 = two_pi_times_80_hz / rate;
    float const c = std::cos(w0);
    float const s = std::sin(w0);
    float const alpha = s / two_q;
    float const a0 = 1.0f + alpha;
    m_b0 = 0.5f * (1.0f + c) / a0;
    m_b1 = -(1.0f + c) / a0;
    m_b2 = m_b0;
    m_a1 = -2.0f * c / a0;
    m_a2 = (1.0f - alpha) / (1.0f + alpha);
    // Smoothing factors for time constants of 5 ms and 300 ms; at 48 kHz they span 240 and 14400
    // samples.
    m_attack = std::exp(-1.0f / (0.005f * rate));
    m_release = std::exp(-1.0f / (rate * 0.3f));
}

float soft_limit(float sample)
{
    float const magnitude = std::fabs(sample);
    // Written as a negation so that NaN, too, comes back unchanged.
    if (!(magnitude > limiter_knee))
        return sample;
    float const over = magnitude - limiter_knee;
    // The slope is 1 at the knee and the added part stays below 0.2: an input of 1.0 gives 0.8 +
    // 0.2 / 2 = 0.9.
    return std::copysign(limiter_knee + over / (5.0f * over + 1.0f), sample);
}

void AudioProcessor::process(std::span<float> samples)
{
    for (float& x : samples) {
        float const y = m_b0 * x + m_z1;
        m_z1 = m_b1 * x - m_a1 * y + m_z2;
        m_z2 = m_b2 * x - m_a2 * y;
        x = y;
    }
    for (float& x : samples) {
        float const magnitude = std::fabs(x);
        float const k = magnitude > m_envelope ? m_attack : m_release;
        m_envelope = (1.0f - k) * magnitude + k * m_envelope;
        // At or below the gate the gain is held, so silence is not amplified ever more. An
        // envelope of 0.004 asks for 25 and is clamped to 20.
        if (m_envelope > m_gate) {
            float const desired = std::clamp(m_target / m_envelope, m_min_gain, m_max_gain);
            m_gain = m_gain * m_release + desired * (1.0f - m_release);
        }
        x = soft_limit(x * m_gain);
    }
}

}
