#include "audio/input_callback.h"

#include "devlog/log.h"

// The conditioned path of the input callback: denoiser, filter chain, noise gate and
// its statistics.
namespace parlavo::audio {

namespace {

constexpr std::string_view conditioned_path_log_target = "parlavo_lib::audio::warm_capture";

constexpr std::uint64_t stats_interval_ms = 5000;

}

void InputCallback::conditioned_path(std::vector<float> samples)
{
    if (!denoise(samples)) {
        // The denoiser keeps these samples until their frame is whole, and hands them out
        // with it; sending them now as well would send them twice. The level meter
        // still follows the microphone meanwhile.
        auto const levels = measure_levels(samples);
        store_levels(levels);
        if (m_cells->forwarding.load())
            return;
        if (m_cells->flush_requested.load() && send_for_flush(flush_denoiser()))
            m_cells->flushed.store(true);
        update_noise_floor(levels.rms);
        return;
    }

    condition(samples);
    auto const levels = measure_levels(samples);
    store_levels(levels);

    if (m_cells->forwarding.load()) {
        float const gate = m_cells->gate_threshold.load();
        bool const gated = gate > 0.0f && levels.rms < gate;
        count_gate(gated, levels.rms);
        send(gated ? PcmChunk(samples.size() * 2, 0) : samples_to_pcm16le(samples));
        return;
    }
    if (m_cells->flush_requested.load()) {
        // The frames this buffer completed still hold audio captured before the flush
        // was asked for: they go out in front of the denoiser's last partial frame.
        PcmChunk chunk;
        if (m_denoiser) {
            chunk = samples_to_pcm16le(samples);
            PcmChunk tail = flush_denoiser();
            chunk.insert(chunk.end(), tail.begin(), tail.end());
        }
        if (send_for_flush(std::move(chunk)))
            m_cells->flushed.store(true);
    }
    update_noise_floor(levels.rms);
    keep_in_pre_roll(samples_to_pcm16le(samples));
}

bool InputCallback::denoise(std::vector<float>& samples)
{
    if (!m_denoiser)
        return true;
    auto reducer = m_denoiser->lock();
    if (!reducer.has_value())
        return true;
    auto denoised = (**reducer)->process(samples);
    if (denoised.empty() && !samples.empty())
        return false;
    samples = std::move(denoised);
    return true;
}

void InputCallback::condition(std::span<float> samples)
{
    auto processor = m_conditioner.lock();
    if (processor.has_value())
        (*processor)->process(samples);
}

PcmChunk InputCallback::flush_denoiser()
{
    if (!m_denoiser)
        return {};
    std::vector<float> tail;
    {
        auto reducer = m_denoiser->lock();
        if (!reducer.has_value())
            return {};
        tail = (**reducer)->flush();
    }
    if (tail.empty())
        return {};
    condition(tail);
    PcmChunk chunk = samples_to_pcm16le(tail);
    PLOG_INFO(conditioned_path_log_target, "Flushed {} bytes of DSP-buffered audio", chunk.size());
    return chunk;
}

void InputCallback::count_gate(bool gated, float rms)
{
    (gated ? m_gated : m_passed).fetch_add(1);
    std::uint64_t const now = m_cells->clock();
    std::uint64_t last = m_last_stats_ms.load();
    if (now < last || now - last < stats_interval_ms || !m_last_stats_ms.compare_exchange_strong(last, now))
        return;
    std::uint64_t const gated_count = m_gated.exchange(0);
    std::uint64_t const passed_count = m_passed.exchange(0);
    std::uint64_t const total = gated_count + passed_count;
    double const silenced = total == 0 ? 0.0 : static_cast<double>(gated_count) / static_cast<double>(total) * 100.0;
    PLOG_INFO(conditioned_path_log_target,
              "Noise gate stats (5s): {} passed, {} gated ({:.1f}% silenced), gate={:.4f}, rms={:.4f}", passed_count,
              gated_count, silenced, m_cells->gate_threshold.load(), rms);
}

}
