/*
 * Cuts buffers of varying length into the fixed frames a `FrameDenoiser` takes. `process` joins
 * new samples to those waiting in `m_input`, denoises each whole frame and keeps the rest; `flush`
 * pads that rest with zeros and empties it.
 */
#include "audio/noise_reduce.h"

#include <algorithm>
#include <array>

#include "audio/speex_denoiser.h"

namespace parlavo::audio {

FrameDenoiser::~FrameDenoiser() = default;

NoiseReducer::NoiseReducer()
    : NoiseReducer(std::make_unique<SpeexDenoiser>())
{
}

NoiseReducer::NoiseReducer(std::unique_ptr<FrameDenoiser> denoiser)
    : m_denoiser(std::move(denoiser))
{
    m_input.reserve(denoise_frame_samples);
}

std::vector<float> NoiseReducer::process(std::span<float const> samples)
{
    std::vector<float> output;
    std::size_t const total = m_input.size() + samples.size();
    if (total < denoise_frame_samples) {
        m_input.insert(m_input.end(), samples.begin(), samples.end());
        return output;
    }
    // Integer division rounds down to whole frames: a total of 1000 gives 2 * 480 = 960 output
    // samples.
    output.resize(total / denoise_frame_samples * denoise_frame_samples);

    // The waiting samples and the new ones form the frames without being copied into one
    // buffer first; only the last partial frame is kept.
    std::array<float, denoise_frame_samples> frame;
    std::size_t taken = 0;
    float* out = output.data();
    while (total - taken >= denoise_frame_samples) {
        for (std::size_t i = 0; i < denoise_frame_samples; ++i, ++taken)
            frame[i] = taken < m_input.size() ? m_input[taken] : samples[taken - m_input.size()];
        m_denoiser->process_frame(frame, std::span<float, denoise_frame_samples>(out, denoise_frame_samples));
        out += denoise_frame_samples;
    }
    // Fewer than 480 samples ever wait, so the first frame uses them all up and this can't go
    // below zero. With 100 waiting and 900 new, `taken` is 960, `from_new` is 860 and the last 40
    // samples stay.
    std::size_t const from_new = taken - m_input.size();
    m_input.assign(samples.begin() + static_cast<std::ptrdiff_t>(from_new), samples.end());
    return output;
}

std::vector<float> NoiseReducer::flush()
{
    if (m_input.empty())
        return {};
    std::array<float, denoise_frame_samples> frame{};
    std::copy(m_input.begin(), m_input.end(), frame.begin());
    m_input.clear();
    // The result is a full frame even if a single sample was waiting, so the padding is part of
    // the output.
    std::vector<float> output(denoise_frame_samples);
    m_denoiser->process_frame(frame, std::span<float, denoise_frame_samples>(output.data(), denoise_frame_samples));
    return output;
}

}
