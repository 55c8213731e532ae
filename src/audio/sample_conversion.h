#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Turning device buffers into what the speech session is sent: interleaved samples mixed
// to one float channel (full scale 1.0), measured, and written as 16-bit PCM chunks.
// Plain functions, called on the audio callback thread.
namespace parlavo::audio {

// The samples of one device buffer in one channel, signed 16-bit little-endian, no header.
using PcmChunk = std::vector<std::uint8_t>;

// Each frame of `channels` samples becomes their mean; a shorter last frame is still
// divided by `channels`. No channels give no samples.
std::vector<float> downmix_i16_to_mono(std::span<std::int16_t const> samples, std::uint32_t channels);
std::vector<float> downmix_f32_to_mono(std::span<float const> samples, std::uint32_t channels);

// Scales by 32767 and truncates, so full scale stays symmetric; samples that are not
// finite become 0.
PcmChunk samples_to_pcm16le(std::span<float const> samples);

struct Levels {
    float rms = 0.0f;   // 0 when not finite
    float peak = 0.0f;  // largest magnitude, NaN samples skipped; 0 when infinite
};

Levels measure_levels(std::span<float const> samples);

}
