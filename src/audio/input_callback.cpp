#include "audio/input_callback.h"

#include "devlog/log.h"

namespace parlavo::audio {

namespace {

constexpr std::string_view input_callback_log_target = "parlavo_lib::audio::warm_capture";

// A buffer louder than this counts as voice for the idle release.
constexpr float voice_rms = 1e-7f;
// The noise floor follows the level with a time constant of about 200 buffers.
constexpr float noise_floor_keep = 0.995f;
constexpr float noise_floor_take = 0.005f;

}

InputCallback::InputCallback(std::shared_ptr<CaptureCells> cells, std::uint32_t channels, std::uint32_t sample_rate,
                             std::unique_ptr<NoiseReducer> denoiser)
    : m_cells(std::move(cells))
    , m_channels(channels)
    , m_conditioner(sample_rate)
{
    if (denoiser)
        m_denoiser.emplace(std::move(denoiser));
}

void InputCallback::on_i16(std::span<std::int16_t const> samples)
{
    on_input_data(downmix_i16_to_mono(samples, m_channels));
}

void InputCallback::on_f32(std::span<float const> samples) { on_input_data(downmix_f32_to_mono(samples, m_channels)); }

void InputCallback::on_stream_error(std::string_view text, platform::StreamFailure failure)
{
    PLOG_ERROR(input_callback_log_target, "WarmAudioCapture stream error: {}", text);
    if (failure == platform::StreamFailure::Lost)
        m_cells->stream_lost.store(true);
}

void InputCallback::on_input_data(std::vector<float> mono)
{
    if (m_cells->raw_mode.load())
        raw_path(mono);
    else
        conditioned_path(std::move(mono));
}

void InputCallback::raw_path(std::vector<float> const& mono)
{
    auto const levels = measure_levels(mono);
    store_levels(levels);

    if (m_cells->forwarding.load()) {
        send(samples_to_pcm16le(mono));
        return;
    }
    if (m_cells->flush_requested.load() && send_for_flush(samples_to_pcm16le(mono))) {
        // Only once the chunk is in the channel and the sender released: a waiter that
        // sees `flushed` may end the stream at once.
        m_cells->flushed.store(true);
    }
    update_noise_floor(levels.rms);
    keep_in_pre_roll(samples_to_pcm16le(mono));
}

void InputCallback::store_levels(Levels levels)
{
    m_cells->rms.store(levels.rms);
    m_cells->peak.store(levels.peak);
    if (levels.rms > voice_rms)
        m_cells->last_voice_ms.store(m_cells->clock());
}

void InputCallback::update_noise_floor(float rms)
{
    float const floor = m_cells->noise_floor.load();
    m_cells->noise_floor.store(noise_floor_keep * floor + noise_floor_take * rms);
}

void InputCallback::send(PcmChunk chunk)
{
    if (chunk.empty())
        return;
    auto slot = m_cells->sender.lock();
    // A poisoned slot, an empty one or a closed channel drops the chunk.
    if (slot.has_value() && slot->operator*().has_value())
        (**slot)->send(std::move(chunk));
}

void InputCallback::keep_in_pre_roll(PcmChunk chunk)
{
    if (chunk.empty())
        return;
    {
        auto ring = m_cells->pre_roll.lock();
        if (!ring.has_value())
            return;
        // Forwarding may have started since this buffer was looked at; `start_forwarding`
        // empties the pre-roll and turns forwarding on under this lock, so a chunk kept now
        // would miss the dictation. It goes out live instead, after the pre-roll.
        if (!m_cells->forwarding.load()) {
            auto& chunks = **ring;
            while (chunks.size() >= pre_roll_chunks)
                chunks.pop_front();
            chunks.push_back(std::move(chunk));
            return;
        }
    }
    send(std::move(chunk));
}

bool InputCallback::send_for_flush(PcmChunk chunk)
{
    // Taken and sent under the sender's lock, where `start_forwarding` withdraws a pending
    // request and puts in a new channel: a request is never taken for one dictation and its
    // chunk sent into the next. A poisoned slot, an empty one or a closed channel drops the
    // chunk, and the request still counts as carried out.
    auto slot = m_cells->sender.lock();
    bool expected = true;
    if (!m_cells->flush_requested.compare_exchange_strong(expected, false))
        return false;
    if (slot.has_value() && slot->operator*().has_value() && !chunk.empty())
        (**slot)->send(std::move(chunk));
    return true;
}

}
