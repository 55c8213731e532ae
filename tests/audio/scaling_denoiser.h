/*
 * Stands in for the real denoiser where a test needs exact output. The frame counter is shared, so
 * a test can still read it after handing the denoiser over to a reducer.
 */
#pragma once

#include <memory>

#include "audio/noise_reduce.h"

namespace parlavo::audio::test {

// A denoiser whose output is easy to predict: every sample times `factor`. Counts frames.
class ScalingDenoiser final : public FrameDenoiser {
public:
    // Without a counter from the caller it makes its own, so `process_frame` can count
    // unconditionally.
    explicit ScalingDenoiser(float factor, std::shared_ptr<int> frames = std::make_shared<int>(0))
        : m_factor(factor)
        , m_frames(std::move(frames))
    {
    }

    void process_frame(std::span<float const, denoise_frame_samples> input,
                       std::span<float, denoise_frame_samples> output) override
    {
        ++*m_frames;
        for (std::size_t i = 0; i < denoise_frame_samples; ++i)
            output[i] = input[i] * m_factor;
    }

private:
    float m_factor;
    std::shared_ptr<int> m_frames;
};

}
