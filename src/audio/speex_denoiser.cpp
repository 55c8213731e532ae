/*
 * Runs float frames through a speexdsp preprocessor: `process_frame` converts a frame to 16 bits,
 * has the library filter it in place and converts it back. The state lives as long as the object
 * and adapts from frame to frame, so the frames of one stream must pass through one object in
 * order.
 */
#include "audio/speex_denoiser.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include <speex/speex_preprocess.h>

namespace parlavo::audio {

namespace {

// The preprocessor works on 16-bit samples.
constexpr float int16_scale = 32768.0f;

std::int16_t to_int16(float sample)
{
    // Tested first because the clamp would let NaN through, and casting that to an integer is
    // undefined.
    if (!std::isfinite(sample))
        return 0;
    // 1.0 scales to 32768, one too many for 16 bits, and is clamped to 32767.
    float const scaled = std::round(sample * int16_scale);
    return static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

}

SpeexDenoiser::SpeexDenoiser()
    : m_state(
        speex_preprocess_state_init(static_cast<int>(denoise_frame_samples), static_cast<int>(denoise_sample_rate)))
{
    spx_int32_t on = 1;
    spx_int32_t off = 0;
    speex_preprocess_ctl(m_state, SPEEX_PREPROCESS_SET_DENOISE, &on);
    speex_preprocess_ctl(m_state, SPEEX_PREPROCESS_SET_AGC, &off);
    speex_preprocess_ctl(m_state, SPEEX_PREPROCESS_SET_DEREVERB, &off);
}

SpeexDenoiser::~SpeexDenoiser() { speex_preprocess_state_destroy(m_state); }

void SpeexDenoiser::process_frame(std::span<float const, denoise_frame_samples> input,
                                  std::span<float, denoise_frame_samples> output)
{
    std::array<spx_int16_t, denoise_frame_samples> frame;
    for (std::size_t i = 0; i < denoise_frame_samples; ++i)
        frame[i] = to_int16(input[i]);
    speex_preprocess_run(m_state, frame.data());
    for (std::size_t i = 0; i < denoise_frame_samples; ++i)
        output[i] = static_cast<float>(frame[i]) / int16_scale;
}

}
