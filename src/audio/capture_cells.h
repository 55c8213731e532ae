#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "audio/detail/poison_mutex.h"
#include "audio/sample_conversion.h"
#include "runtime/channel.h"

namespace parlavo::audio {

using ChunkSender = runtime::UnboundedSender<PcmChunk>;
using ChunkReceiver = runtime::Receiver<PcmChunk>;

// Milliseconds since the Unix epoch; 0 for a clock reading before it.
using WallClock = std::function<std::uint64_t()>;
std::uint64_t system_unix_ms();

// The pre-roll keeps this many of the latest chunks captured while not forwarding.
constexpr std::size_t pre_roll_chunks = 15;

// The state that the capture object shares with its capture thread and the stream's
// callbacks. Those hold their own reference to it, never to the capture object. Every
// field is read and written with single atomic operations or under its own lock. The one
// nesting is `sender` taken inside `pre_roll` by `start_forwarding`, for the hand-over to
// live chunks; nothing takes `pre_roll` while holding `sender`, so it cannot deadlock.
struct CaptureCells {
    explicit CaptureCells(WallClock clock_)
        : clock(std::move(clock_))
        , last_voice_ms(clock())
    {
    }

    WallClock const clock;

    // Chunks go to `sender` instead of the pre-roll.
    std::atomic<bool> forwarding{false};
    // The next buffer is sent and `flushed` set; taken once by compare-and-swap.
    std::atomic<bool> flush_requested{false};
    std::atomic<bool> flushed{false};
    detail::PoisonMutex<std::optional<ChunkSender>> sender;
    // The capture thread keeps its stream while this holds.
    std::atomic<bool> running{true};
    // The stream ended by itself, its device gone: no buffer will come, and the next
    // `try_init` opens the microphone again.
    std::atomic<bool> stream_lost{false};
    std::atomic<float> rms{0.0f};
    std::atomic<float> peak{0.0f};
    std::atomic<float> noise_floor{0.0f};
    std::atomic<float> gate_threshold{0.0f};
    std::atomic<bool> raw_mode{true};
    std::atomic<std::uint32_t> source_rate{0};
    // Oldest first, never more than `pre_roll_chunks`.
    detail::PoisonMutex<std::deque<PcmChunk>> pre_roll;
    std::atomic<std::uint64_t> last_voice_ms;
};

}
