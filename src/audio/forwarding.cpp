#include "audio/warm_capture.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "devlog/log.h"

// Forwarding and the flush handshake: what a dictation does with the open capture.
namespace parlavo::audio {

namespace asio = boost::asio;

namespace {

constexpr std::string_view forwarding_log_target = "parlavo_lib::audio::warm_capture";

constexpr auto flush_poll = std::chrono::milliseconds(5);

}

Result<ChunkReceiver> WarmAudioCapture::start_forwarding()
{
    if (!m_initialized.load())
        return make_error(AppError::audio("Audio capture not initialized (microphone permission may be missing)"));

    auto [sender, receiver] = runtime::make_unbounded_channel<PcmChunk>();
    float const floor = m_cells->noise_floor.load();
    m_cells->gate_threshold.store(0.0f);
    PLOG_INFO(forwarding_log_target, "Noise gate disabled (floor={:.4f}), all audio will pass through", floor);

    // The hand-over from the pre-roll to live chunks happens under the pre-roll's lock: a
    // buffer that the callback is about to keep finds forwarding on once it gets the lock,
    // and is sent after the pre-roll instead of being left behind in it.
    std::size_t bytes = 0;
    {
        auto ring = m_cells->pre_roll.lock();
        if (!ring.has_value())
            return make_error(AppError::audio(fmt::format("Pre-buffer lock poisoned: {}", ring.error())));
        for (auto& chunk : **ring) {
            bytes += chunk.size();
            sender.send(std::move(chunk));
        }
        (*ring)->clear();

        auto slot = m_cells->sender.lock();
        if (!slot.has_value())
            return make_error(AppError::audio(fmt::format("Sender lock poisoned: {}", slot.error())));
        // A flush still pending belongs to a dictation that has stopped waiting for it; it
        // must not take a buffer into this channel as well as the live chunk it becomes.
        m_cells->flush_requested.store(false);
        **slot = std::move(sender);
        m_cells->forwarding.store(true);
    }
    if (bytes > 0)
        PLOG_INFO(forwarding_log_target, "Pre-buffer: sent {} bytes of pre-capture audio", bytes);
    PLOG_INFO(forwarding_log_target, "WarmAudioCapture: forwarding started");
    return std::move(receiver);
}

void WarmAudioCapture::stop_forwarding()
{
    m_cells->forwarding.store(false);
    PLOG_INFO(forwarding_log_target, "WarmAudioCapture: forwarding stopped");
}

void WarmAudioCapture::request_flush()
{
    // This order lets the callback take the request only with `flushed` already cleared,
    // and keeps it from forwarding the same buffer as well.
    m_cells->flushed.store(false);
    m_cells->flush_requested.store(true);
    m_cells->forwarding.store(false);
    PLOG_INFO(forwarding_log_target, "WarmAudioCapture: flush requested");
}

boost::asio::awaitable<bool> WarmAudioCapture::wait_for_flush(std::uint64_t timeout_ms)
{
    auto const cells = m_cells;
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    auto const executor = co_await asio::this_coro::executor;
    asio::steady_timer timer(executor);
    while (std::chrono::steady_clock::now() < deadline) {
        if (cells->flushed.load())
            co_return true;
        timer.expires_after(flush_poll);
        auto [cancelled] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
        if (cancelled)
            break;
    }
    co_return cells->flushed.load();
}

}
