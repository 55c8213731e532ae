/*
 * Ends a recording and turns it into text through nested coroutines: the outer one holds the
 * operation lock, the next moves the state from Recording to Processing and bounds the work in
 * time, the innermost does it. Captured audio is drained before the speech session is told to
 * stop, and the answer comes back through the session's shared cells. Once in Processing, an
 * outcome without text returns the state to Idle here.
 */
#include "pipeline/orchestrator.h"

#include <malloc.h>

#include <boost/asio/post.hpp>

#include "audio/sounds.h"
#include "audio/warm_capture.h"
#include "core/events.h"
#include "devlog/log.h"
#include "injection/active_app.h"
#include "pipeline/audio_tail.h"
#include "pipeline/detail/log_target.h"
#include "runtime/executor_check.h"
#include "runtime/spawn.h"
#include "runtime/timeout.h"
#include "text/words.h"
#include "transcription/duration_text.h"

namespace parlavo::pipeline {
namespace {

namespace asio = boost::asio;
using detail::log_target;
using std::chrono::steady_clock;
using transcription::duration_text;

void check_word_rate(std::string const& raw, std::chrono::nanoseconds duration)
{
    auto const words = text::count_words(raw);
    auto const seconds = std::chrono::duration<double>(duration).count();
    // The threshold is half a word per second: 10 s with 4 words warns (4 < 5), with 5 it does
    // not, and 2.0 s or less never does. The text goes on unchanged either way.
    if (seconds > 2.0 && static_cast<double>(words) < seconds * 0.5) {
        PLOG_WARN(log_target,
                  "Low word count: {} words for {:.1f}s recording ({:.1f} words/sec) — transcription may be incomplete",
                  words, seconds, static_cast<double>(words) / seconds);
    }
}

// The speech service's last words: the wait for the session to close, then a poll for a
// final text that comes late.
asio::awaitable<std::string> last_words(SessionCells& cells, runtime::Clock& clock, Timings const& timings,
                                        steady_clock::time_point stop_start)
{
    // A timeout here does not end the wait for text: final_text may be set although the session
    // never closed, so both outcomes go on to look at it.
    auto const closed =
        co_await runtime::with_timeout(clock, timings.session_close_wait, cells.session_closed.notified());
    if (closed.has_value())
        PLOG_INFO(log_target, "STT session fully closed, collecting results at {}",
                  duration_text(clock.monotonic_now() - stop_start));
    else
        PLOG_WARN(log_target, "Timed out waiting for STT session to close ({}s)",
                  std::chrono::duration_cast<std::chrono::seconds>(timings.session_close_wait).count());
    if (cells.final_text)
        co_return *cells.final_text;
    PLOG_WARN(log_target, "No text after STT wait, entering recovery poll (up to {}s)",
              std::chrono::duration_cast<std::chrono::seconds>(timings.recovery_poll_limit).count());
    auto const recovery_start = clock.monotonic_now();
    // The cell was just found empty, so each round sleeps before looking. The limit is tested only
    // before a sleep: with 3 s and 100 ms, a round begun at 2.95 s still takes a text found at
    // about 3.05 s.
    while (clock.monotonic_now() - recovery_start < timings.recovery_poll_limit) {
        co_await clock.sleep_for(timings.recovery_poll_interval);
        if (cells.final_text) {
            PLOG_INFO(log_target, "Late text recovered after {}",
                      duration_text(clock.monotonic_now() - recovery_start));
            co_return *cells.final_text;
        }
    }
    co_return std::string();
}

}

asio::awaitable<Result<void>> PipelineOrchestrator::stop_recording(settings::AppSettings settings)
{
    PARLAVO_ASSERT_IN_EXECUTOR(m_links.speech.executor);
    auto& clock = m_links.clock;
    auto const stop_start = clock.monotonic_now();
    // The guard lives until this coroutine ends, so the lock covers the whole of stop_locked.
    // stop_start was taken before the wait, so the elapsed times logged from it include the wait.
    auto guard = co_await runtime::with_timeout(clock, m_links.timings.operation_lock_limit, m_operation_lock.lock());
    if (!guard.has_value()) {
        PLOG_ERROR(log_target, "stop_recording: timed out waiting for operation lock");
        co_return tl::unexpected(AppError::pipeline("Operation lock timeout"));
    }
    PLOG_INFO(log_target, "stop_recording: lock acquired at {}", duration_text(clock.monotonic_now() - stop_start));
    auto stopped = co_await stop_locked(std::move(settings), stop_start);
    // A dictation frees most of what it allocated (audio buffers, messages, the text), but the
    // allocator keeps the freed pages of its per-thread heaps for later, and the program's own
    // memory stays several MiB higher than it needs to. They go back to the system once the
    // dictation has ended, on a pool thread, so that no waiting path pays for it.
    asio::post(m_links.blocking, [] { ::malloc_trim(0); });
    co_return stopped;
}

asio::awaitable<Result<void>> PipelineOrchestrator::stop_locked(settings::AppSettings settings,
                                                                steady_clock::time_point stop_start)
{
    // Checked under the lock, because the state may have changed during the wait: a stop queued
    // behind another is refused here if that one has already ended the recording. The state is
    // left as it was.
    if (state() != PipelineState::Recording)
        co_return tl::unexpected(AppError::pipeline("Not currently recording"));
    co_await set_state(PipelineState::Processing);
    auto& clock = m_links.clock;
    // The limit counts from here, not from stop_start: with the shipped timings, up to 10 s of
    // waiting for the lock come on top of these 30 s.
    auto inner = co_await runtime::with_timeout(clock, m_links.timings.processing_limit,
                                                stop_recording_inner(std::move(settings), stop_start));
    if (inner.has_value())
        co_return std::move(*inner);
    PLOG_ERROR(log_target, "stop_recording: global processing timeout ({}s) — forcing reset to Idle",
               std::chrono::duration_cast<std::chrono::seconds>(m_links.timings.processing_limit).count());
    // The inner work may have been cut before it ended the forwarding.
    if (m_links.capture->is_forwarding()) {
        m_links.capture->stop_forwarding();
        schedule_mic_release();
    }
    co_await reset_to_idle();
    // The timeout returns success to the caller, so this notice is what carries the failure to the
    // main window.
    spawn_notice("main", "dictation-error", "processing_timeout");
    co_return Result<void>{};
}

asio::awaitable<Result<void>> PipelineOrchestrator::stop_recording_inner(settings::AppSettings settings,
                                                                         steady_clock::time_point stop_start)
{
    auto& clock = m_links.clock;
    auto const& timings = m_links.timings;
    if (settings.system_settings.sound_effects)
        audio::play_stop_sound(m_links.chimes);
    // Comes before the session check, so the output is restored on that early return too.
    co_await restore_output();

    // stop_locked has already set Processing, so this exit must go back to Idle itself; otherwise
    // later stops would be refused as not recording.
    if (!m_session) {
        co_await reset_to_idle();
        co_return tl::unexpected(AppError::pipeline("No active session"));
    }
    // Moving out of an optional leaves it engaged, so the reset is what makes m_session read as
    // "no session" from here on.
    auto session = std::move(*m_session);
    m_session.reset();
    auto const duration = clock.monotonic_now() - session.started_at;
    PLOG_INFO(log_target, "stop_recording: recording lasted {}", duration_text(duration));
    if (duration < timings.very_short_recording)
        PLOG_WARN(log_target, "stop_recording: very short recording ({}) — transcription may be empty",
                  duration_text(duration));
    session.level_task.abort();
    session.max_duration_task.abort();

    auto& capture = *m_links.capture;
    // The order matters: the tail lets the last sounds be captured, the flush pushes them on, and
    // only then is StopSession sent below. A flush that times out is logged and the stop goes on
    // with what was delivered.
    co_await audio_tail(capture, clock, timings);
    capture.request_flush();
    if (!co_await capture.wait_for_flush(timings.flush_timeout_ms))
        PLOG_WARN(log_target, "stop_recording: flush timed out after {}ms", timings.flush_timeout_ms);
    schedule_mic_release();
    m_phase.enter_injecting();

    // The target comes back to the front while the speech service says its last words.
    std::optional<runtime::TaskHandle<bool>> activation;
    if (session.target_app) {
        auto& active_app = m_links.active_app;
        // The task refers to m_links' active_app and to nothing in this frame, so it may outlast
        // this call. Its handle goes to complete_dictation; without text it is dropped unawaited.
        activation = runtime::spawn_with_handle(
            m_links.speech.executor,
            runtime::run_blocking(m_links.blocking, [&active_app] { return active_app.reactivate_target_window(); }),
            "early re-activation");
    }
    // try_send does not wait and its result is ignored: if the message is not taken, the time
    // limits in last_words still end the wait.
    if (session.stt_stop)
        (void)session.stt_stop->try_send(transcription::StopSession{});

    auto raw = co_await last_words(*session.cells, clock, timings, stop_start);
    check_word_rate(raw, duration);
    if (raw.empty())
        co_return co_await finish_without_text(session, settings, duration);
    co_return co_await complete_dictation(std::move(session), std::move(raw), duration, stop_start,
                                          std::move(activation), settings);
}

// Both outcomes return success; the user learns of them through events. Silence without an error
// or a lost network counts as an empty dictation, not as a failure.
asio::awaitable<Result<void>> PipelineOrchestrator::finish_without_text(ActiveSession const& session,
                                                                        settings::AppSettings const& settings,
                                                                        std::chrono::nanoseconds duration)
{
    bool const had_error = session.cells->had_error;
    bool const offline = !m_links.network.is_online();
    if (!had_error && !offline) {
        PLOG_WARN(log_target, "No transcription received (recording lasted {})", duration_text(duration));
        co_await reset_to_idle();
        spawn_notice("main", "dictation-empty", nullptr);
        co_return Result<void>{};
    }
    PLOG_WARN(log_target, "No transcription received (recording lasted {}) — had_error={}, offline={}",
              duration_text(duration), had_error, offline);
    if (settings.system_settings.sound_effects)
        audio::play_error_sound(m_links.chimes);
    (void)m_links.events.emit_event_to("recording-overlay", "dictation-error-flash", nullptr);
    // The reset waits so that the error flash stays visible; this pause counts towards the
    // processing limit.
    co_await m_links.clock.sleep_for(m_links.timings.error_flash_hold);
    co_await reset_to_idle();
    // Offline wins when both hold: had_error and offline together give "connection_lost".
    std::string const code = offline ? "connection_lost" : "transcription_error";
    (void)m_links.events.emit_event_to("main", "dictation-error", code);
    co_return Result<void>{};
}

}
