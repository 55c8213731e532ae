#include "audio/warm_capture.h"

#include <pthread.h>

#include <future>
#include <system_error>

#include "devlog/log.h"

namespace parlavo::audio {

namespace {

constexpr std::string_view warm_capture_log_target = "parlavo_lib::audio::warm_capture";

// Linux cuts thread names at 15 characters.
constexpr char const* capture_thread_name = "warm-audio-capt";

std::jthread spawn_plain_thread(std::function<void()> body) { return std::jthread(std::move(body)); }

void join_quietly(std::jthread& thread)
{
    if (thread.joinable())
        thread.join();
}

}

WarmAudioCapture::WarmAudioCapture(std::shared_ptr<platform::AudioHost> host)
    : WarmAudioCapture(std::move(host), Options{})
{
}

WarmAudioCapture::WarmAudioCapture(std::shared_ptr<platform::AudioHost> host, Options options)
    : m_host(std::move(host))
    , m_options(std::move(options))
    , m_cells(std::make_shared<CaptureCells>(m_options.clock))
{
    if (!m_options.spawn_thread)
        m_options.spawn_thread = spawn_plain_thread;
}

WarmAudioCapture::~WarmAudioCapture()
{
    std::lock_guard lifecycle(m_lifecycle);
    close_locked();
}

Result<void> WarmAudioCapture::try_init()
{
    std::lock_guard lifecycle(m_lifecycle);
    return open_locked();
}

Result<void> WarmAudioCapture::open_locked()
{
    if (m_initialized.load()) {
        if (!m_cells->stream_lost.load())
            return {};
        // The device went away under the open stream, whose thread has ended or is about
        // to: join it and open whatever the default microphone is now.
        PLOG_INFO(warm_capture_log_target, "WarmAudioCapture: input stream was lost — opening the microphone again");
        close_locked();
        m_initialized.store(false);
    }
    m_cells->stream_lost.store(false);
    m_cells->running.store(true);

    // Shared so that the body stays copyable; the thread holds the only reference, and if
    // it dies before reporting, the promise goes with it and the wait below sees that.
    auto promise = std::make_shared<std::promise<Result<void>>>();
    std::future<Result<void>> reported = promise->get_future();
    CaptureThreadInputs inputs{m_host, m_cells, m_options.make_denoiser};
    auto body = [inputs = std::move(inputs), promise = std::move(promise)]() mutable {
        pthread_setname_np(pthread_self(), capture_thread_name);
        std::promise<Result<void>> result = std::move(*promise);
        promise.reset();
        // Nothing may escape a thread; a failure here ends it without a report.
        try {
            capture_thread_main(std::move(inputs), std::move(result));
        } catch (std::exception const& error) {
            PLOG_ERROR(warm_capture_log_target, "WarmAudioCapture: capture thread failed: {}", error.what());
        } catch (...) {
            PLOG_ERROR(warm_capture_log_target, "WarmAudioCapture: capture thread failed");
        }
    };

    std::jthread thread;
    try {
        thread = m_options.spawn_thread(std::move(body));
    } catch (std::system_error const& error) {
        return make_error(AppError::audio(fmt::format("Failed to spawn audio thread: {}", error.code().message())));
    }

    std::optional<Result<void>> outcome;
    try {
        outcome.emplace(reported.get());
    } catch (std::future_error const&) {
    }
    if (!outcome || !outcome->has_value()) {
        // The thread has nothing left to do but end.
        join_quietly(thread);
        if (!outcome)
            return make_error(AppError::audio("Audio thread died during init"));
        return std::move(*outcome);
    }

    if (auto slot = m_capture_thread.lock(); slot.has_value()) {
        // A thread still stored here lost its owner when a lock failed; it ends by itself
        // once `running` turns false.
        if (**slot)
            (**slot)->detach();
        **slot = std::move(thread);
    } else {
        thread.detach();
    }
    m_initialized.store(true);
    PLOG_INFO(warm_capture_log_target,
              "WarmAudioCapture: try_init() succeeded — input stream running on its capture thread");
    return {};
}

void WarmAudioCapture::close_locked()
{
    m_cells->running.store(false);
    m_cells->forwarding.store(false);
    m_cells->flush_requested.store(false);
    std::optional<std::jthread> thread;
    if (auto slot = m_capture_thread.lock(); slot.has_value())
        thread.swap(**slot);
    // Joined outside the slot's lock; the capture thread notices `running` within 100 ms.
    if (thread)
        join_quietly(*thread);
}

Result<void> WarmAudioCapture::reinit()
{
    std::lock_guard lifecycle(m_lifecycle);
    close_locked();
    m_initialized.store(false);
    m_cells->running.store(true);
    m_cells->last_voice_ms.store(m_cells->clock());
    return open_locked();
}

bool WarmAudioCapture::shutdown()
{
    std::lock_guard lifecycle(m_lifecycle);
    if (!m_initialized.load())
        return false;
    close_locked();
    m_initialized.store(false);
    m_cells->rms.store(0.0f);
    m_cells->peak.store(0.0f);
    if (auto ring = m_cells->pre_roll.lock(); ring.has_value())
        (*ring)->clear();
    PLOG_INFO(warm_capture_log_target, "WarmAudioCapture: shutdown — microphone released");
    return true;
}

void WarmAudioCapture::set_raw_mode(bool raw)
{
    m_cells->raw_mode.store(raw);
    PLOG_INFO(warm_capture_log_target, "WarmAudioCapture: raw_mode set to {}", raw);
}

std::uint64_t WarmAudioCapture::ms_since_voice() const
{
    std::uint64_t const now = m_cells->clock();
    std::uint64_t const last = m_cells->last_voice_ms.load();
    return now > last ? now - last : 0;
}

}
