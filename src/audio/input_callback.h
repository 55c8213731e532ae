#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "audio/audio_processor.h"
#include "audio/capture_cells.h"
#include "audio/detail/poison_mutex.h"
#include "audio/noise_reduce.h"
#include "platform/audio_input.h"

namespace parlavo::audio {

// The working end of one input stream: every buffer the device delivers is mixed to mono,
// measured, and either forwarded as a PCM chunk or kept in the pre-roll; a pending flush
// is carried out by the next buffer. With raw mode off the samples are denoised (48 kHz
// only) and conditioned first.
//
// Made by the capture thread with the stream and dropped with it. Its members run on the
// audio library's callback thread, one buffer at a time; they never wait beyond a short
// lock and never take a lock while holding another.
class InputCallback {
public:
    // `denoiser` is null when the rate is not the denoiser's.
    InputCallback(std::shared_ptr<CaptureCells> cells, std::uint32_t channels, std::uint32_t sample_rate,
                  std::unique_ptr<NoiseReducer> denoiser);

    void on_i16(std::span<std::int16_t const> samples);
    void on_f32(std::span<float const> samples);
    void on_stream_error(std::string_view text, platform::StreamFailure failure);

private:
    void on_input_data(std::vector<float> mono);
    void raw_path(std::vector<float> const& mono);
    void conditioned_path(std::vector<float> samples);
    // Replaces the samples by their denoised frames; false, leaving them as they are,
    // while the denoiser waits for a whole frame.
    bool denoise(std::vector<float>& samples);
    void condition(std::span<float> samples);
    // The denoiser's last partial frame, conditioned, as a chunk; empty when none waits.
    PcmChunk flush_denoiser();

    void store_levels(Levels levels);
    void update_noise_floor(float rms);
    void send(PcmChunk chunk);
    // Keeps the chunk, or sends it when forwarding has started meanwhile.
    void keep_in_pre_roll(PcmChunk chunk);
    // Carries out a pending flush request with `chunk`; false when none was pending.
    bool send_for_flush(PcmChunk chunk);
    void count_gate(bool gated, float rms);

    std::shared_ptr<CaptureCells> m_cells;
    std::uint32_t m_channels;
    std::optional<detail::PoisonMutex<std::unique_ptr<NoiseReducer>>> m_denoiser;
    detail::PoisonMutex<AudioProcessor> m_conditioner;
    std::atomic<std::uint64_t> m_gated{0};
    std::atomic<std::uint64_t> m_passed{0};
    std::atomic<std::uint64_t> m_last_stats_ms{0};
};

}
