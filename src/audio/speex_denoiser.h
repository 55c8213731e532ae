#pragma once

#include "audio/noise_reduce.h"

struct SpeexPreprocessState_;

namespace parlavo::audio {

// Noise suppression by the speexdsp preprocessor, with its own gain control and
// dereverberation off (the conditioning chain does the gain). Its voice detection is off
// by default; setting it at all prints a warning on standard error.
class SpeexDenoiser final : public FrameDenoiser {
public:
    SpeexDenoiser();
    ~SpeexDenoiser() override;
    SpeexDenoiser(SpeexDenoiser const&) = delete;
    SpeexDenoiser& operator=(SpeexDenoiser const&) = delete;

    void process_frame(std::span<float const, denoise_frame_samples> input,
                       std::span<float, denoise_frame_samples> output) override;

private:
    SpeexPreprocessState_* m_state;
};

}
