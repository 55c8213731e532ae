/*
 * Turns device buffers into mono floats, floats into 16-bit little-endian PCM bytes, and measures
 * their level. The functions keep no state, and both downmix variants share one template that
 * differs only in how a sample becomes a float.
 */
#include "audio/sample_conversion.h"

#include <algorithm>
#include <cmath>

namespace parlavo::audio {

namespace {

constexpr float int16_to_float = 1.0f / 32768.0f;

template <typename Sample, typename Convert>
std::vector<float> downmix(std::span<Sample const> samples, std::uint32_t channels, Convert convert)
{
    std::vector<float> mono;
    // Without this return, zero channels would divide by zero below.
    if (channels == 0)
        return mono;
    if (channels == 1) {
        mono.reserve(samples.size());
        for (Sample sample : samples)
            mono.push_back(convert(sample));
        return mono;
    }
    auto const divisor = static_cast<float>(channels);
    // Rounded up, because a trailing incomplete group still yields a sample: 7 samples in 2
    // channels give 4. That last sum is still divided by the full channel count.
    mono.reserve((samples.size() + channels - 1) / channels);
    for (std::size_t start = 0; start < samples.size(); start += channels) {
        std::size_t const end = std::min<std::size_t>(start + channels, samples.size());
        float sum = 0.0f;
        for (std::size_t i = start; i < end; ++i)
            sum += convert(samples[i]);
        mono.push_back(sum / divisor);
    }
    return mono;
}

}

std::vector<float> downmix_i16_to_mono(std::span<std::int16_t const> samples, std::uint32_t channels)
{
    return downmix(samples, channels, [](std::int16_t s) { return static_cast<float>(s) * int16_to_float; });
}

std::vector<float> downmix_f32_to_mono(std::span<float const> samples, std::uint32_t channels)
{
    return downmix(samples, channels, [](float s) { return s; });
}

PcmChunk samples_to_pcm16le(std::span<float const> samples)
{
    PcmChunk chunk;
    chunk.reserve(samples.size() * 2);
    for (float x : samples) {
        // `std::clamp` lets a NaN through, and converting that to an integer is undefined.
        // Infinities become silence too, not full scale.
        if (!std::isfinite(x))
            x = 0.0f;
        // The cast cuts toward zero: 0.5 becomes 16383, stored as the bytes ff 3f. The scale is
        // symmetric, so -1.0 gives -32767.
        auto const value = static_cast<std::int16_t>(std::clamp(x, -1.0f, 1.0f) * 32767.0f);
        auto const bits = static_cast<std::uint16_t>(value);
        chunk.push_back(static_cast<std::uint8_t>(bits & 0xff));
        chunk.push_back(static_cast<std::uint8_t>(bits >> 8));
    }
    return chunk;
}

Levels measure_levels(std::span<float const> samples)
{
    float sum = 0.0f;
    float peak = 0.0f;
    for (float x : samples) {
        sum += x * x;
        // A NaN never compares greater, so it is skipped.
        if (std::fabs(x) > peak)
            peak = std::fabs(x);
    }
    // An empty buffer divides by 1 and measures 0. A single NaN or infinite sample spoils the sum,
    // so the whole buffer's rms is then reported as 0.
    float rms = std::sqrt(sum / static_cast<float>(std::max<std::size_t>(samples.size(), 1)));
    if (!std::isfinite(rms))
        rms = 0.0f;
    if (!std::isfinite(peak))
        peak = 0.0f;
    return {rms, peak};
}

}
