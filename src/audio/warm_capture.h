#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "audio/capture_cells.h"
#include "audio/capture_thread.h"
#include "core/result.h"
#include "platform/audio_input.h"
#include "runtime/awaitable.h"

namespace parlavo::audio {

// Starts a thread running `body`; throws std::system_error when the system refuses.
using ThreadSpawner = std::function<std::jthread(std::function<void()> body)>;

// The program's one microphone capture. Created at process start without touching the
// device and shared (std::shared_ptr) by the dictation pipeline and the command layer for
// the whole run. `try_init` opens the default microphone on a capture thread of its own
// ("warm-audio-capt") and keeps it open between dictations, so the next one starts at
// once; meanwhile the stream keeps the levels, a noise floor and a pre-roll of the latest
// chunks. `start_forwarding` hands a dictation a new chunk channel that begins with the
// pre-roll; the flush handshake makes sure the last chunk captured has been sent.
//
// Threads: any thread may call any member. `try_init`, `reinit`, `shutdown` and the
// destructor block (run them on a blocking worker) and are serialised among themselves.
// The capture thread and the stream's callbacks share only the cells, never this object.
class WarmAudioCapture {
public:
    struct Options {
        WallClock clock = system_unix_ms;
        DenoiserFactory make_denoiser = [] { return std::make_unique<NoiseReducer>(); };
        ThreadSpawner spawn_thread;  // a plain std::jthread when empty
    };

    explicit WarmAudioCapture(std::shared_ptr<platform::AudioHost> host);
    WarmAudioCapture(std::shared_ptr<platform::AudioHost> host, Options options);
    ~WarmAudioCapture();
    WarmAudioCapture(WarmAudioCapture const&) = delete;
    WarmAudioCapture& operator=(WarmAudioCapture const&) = delete;

    // Opens the microphone unless it is open; blocks until the capture thread reports. A
    // stream whose device went away counts as closed, so this opens the current default.
    Result<void> try_init();
    // Closes the microphone if open and opens it again; levels and pre-roll are kept.
    Result<void> reinit();
    // True when the microphone was open and has been released.
    bool shutdown();

    // A new chunk channel, the pre-roll's chunks first; from now on chunks go to it.
    Result<ChunkReceiver> start_forwarding();
    // The sending end stays in place: a later flush still reaches the last channel.
    void stop_forwarding();
    // The next buffer is sent into the channel and forwarding ends.
    void request_flush();
    // True once the requested flush has been carried out; polls every 5 ms until
    // `timeout_ms` has passed.
    boost::asio::awaitable<bool> wait_for_flush(std::uint64_t timeout_ms);

    void set_raw_mode(bool raw);
    // Milliseconds since a buffer last carried sound; 0 when the clock went back.
    std::uint64_t ms_since_voice() const;

    float rms() const { return m_cells->rms.load(); }
    float peak() const { return m_cells->peak.load(); }
    float noise_floor() const { return m_cells->noise_floor.load(); }
    // The open device's rate in Hz; 0 until a device has been opened.
    std::uint32_t source_rate() const { return m_cells->source_rate.load(); }
    bool is_initialized() const { return m_initialized.load(); }
    bool is_forwarding() const { return m_cells->forwarding.load(); }

    std::shared_ptr<CaptureCells> cells_for_testing() const { return m_cells; }
    void poison_capture_thread_lock_for_testing() { m_capture_thread.poison_for_testing(); }

private:
    Result<void> open_locked();
    // Stops forwarding and joins the capture thread, if any.
    void close_locked();

    std::shared_ptr<platform::AudioHost> m_host;
    Options m_options;
    std::shared_ptr<CaptureCells> m_cells;
    std::atomic<bool> m_initialized{false};
    // Joined on destruction even when its lock is poisoned: by then `running` is false.
    detail::PoisonMutex<std::optional<std::jthread>> m_capture_thread;
    std::mutex m_lifecycle;
};

}
