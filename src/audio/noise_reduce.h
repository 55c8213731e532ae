#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace parlavo::audio {

// The denoiser works on frames of this many samples, at this rate only.
constexpr std::size_t denoise_frame_samples = 480;
constexpr std::uint32_t denoise_sample_rate = 48000;

// A noise-suppression algorithm that turns one frame into one frame, carrying its own
// state from frame to frame. Samples are floats with full scale 1.0 both ways.
class FrameDenoiser {
public:
    virtual ~FrameDenoiser();
    virtual void process_frame(std::span<float const, denoise_frame_samples> input,
                               std::span<float, denoise_frame_samples> output) = 0;
};

// Feeds mono samples of any buffer length to a frame denoiser: samples wait until they
// complete a frame, and each call hands out the denoised samples of every frame it
// completed. Owned by one stream's input callback, which holds it behind a lock; it is
// not safe for concurrent use on its own.
class NoiseReducer {
public:
    // The platform's denoiser.
    NoiseReducer();
    explicit NoiseReducer(std::unique_ptr<FrameDenoiser> denoiser);

    // Empty when the samples completed no frame.
    std::vector<float> process(std::span<float const> samples);
    // The last, incomplete frame padded with zeros; empty when nothing waits.
    std::vector<float> flush();
    std::size_t waiting_samples() const { return m_input.size(); }

private:
    std::unique_ptr<FrameDenoiser> m_denoiser;
    std::vector<float> m_input;
};

}
