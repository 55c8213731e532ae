#pragma once

#include <cstdint>
#include <span>

namespace parlavo::audio {

// The fixed conditioning chain of the microphone signal, run in place over each buffer:
// an 80 Hz high-pass filter (a second-order Butterworth biquad), an automatic gain
// control that steers an envelope toward `target`, and a soft limiter above 0.8. State
// carries over from buffer to buffer. Owned by one stream's input callback, behind a
// lock; all arithmetic is single precision.
class AudioProcessor {
public:
    explicit AudioProcessor(std::uint32_t sample_rate);

    void process(std::span<float> samples);

    float gain() const { return m_gain; }
    float envelope() const { return m_envelope; }
    float attack() const { return m_attack; }
    float release() const { return m_release; }

private:
    float m_target = 0.1f;
    float m_min_gain = 0.5f;
    float m_max_gain = 20.0f;
    float m_gate = 0.001f;
    float m_gain = 1.0f;
    float m_envelope = 0.0f;
    float m_attack;
    float m_release;
    float m_b0;
    float m_b1;
    float m_b2;
    float m_a1;
    float m_a2;
    float m_z1 = 0.0f;
    float m_z2 = 0.0f;
};

// Above 0.8 in magnitude the signal is bent smoothly toward 1.0, which it never reaches.
float soft_limit(float sample);

}
