#include "pipeline/orchestrator.h"

#include "audio/sounds.h"
#include "audio/volume.h"
#include "audio/warm_capture.h"
#include "context/selection.h"
#include "core/events.h"
#include "core/recording_guard.h"
#include "devlog/log.h"
#include "injection/active_app.h"
#include "injection/injector_thread.h"
#include "pipeline/detail/blocking.h"
#include "pipeline/detail/log_target.h"
#include "pipeline/detail/speech_config.h"
#include "pipeline/recording_tasks.h"
#include "pipeline/detail/start_material.h"
#include "text/words.h"
#include "runtime/spawn.h"
#include "runtime/timeout.h"
#include "text/debug_form.h"
#include "transcription/duration_text.h"

namespace parlavo::pipeline {
namespace {

namespace asio = boost::asio;
using detail::log_target;
using std::chrono::steady_clock;
using transcription::duration_text;

}

asio::awaitable<Result<void>> PipelineOrchestrator::start_recording(settings::AppSettings settings,
                                                                    std::optional<std::string> target)
{
    auto& clock = m_links.clock;
    auto const started = clock.monotonic_now();
    auto guard = co_await runtime::with_timeout(clock, m_links.timings.operation_lock_limit, m_operation_lock.lock());
    if (!guard.has_value()) {
        PLOG_ERROR(log_target, "start_recording: timed out waiting for operation lock");
        co_return tl::unexpected(AppError::pipeline("Operation lock timeout"));
    }
    PLOG_INFO(log_target, "start_recording: lock acquired at {}", duration_text(clock.monotonic_now() - started));
    co_return co_await start_locked(settings, std::move(target), started);
}

asio::awaitable<Result<void>> PipelineOrchestrator::start_locked(settings::AppSettings const& settings,
                                                                 std::optional<std::string> target,
                                                                 steady_clock::time_point started)
{
    auto& clock = m_links.clock;
    auto const& timings = m_links.timings;
    auto const since_start = [&] { return duration_text(clock.monotonic_now() - started); };

    if (state() != PipelineState::Idle)
        co_return tl::unexpected(AppError::pipeline("Already recording or processing"));
    // An injection that outlived the processing limit of its stop still owns the keyboard
    // and the clipboard.
    if (!co_await m_links.injector_thread.wait_idle(timings.injection_idle_wait)) {
        PLOG_WARN(log_target, "start_recording: previous injection still running, refusing to start");
        core::exit_to_idle();
        co_return tl::unexpected(AppError::pipeline("Previous injection still running"));
    }
    if (!m_links.network.is_online()) {
        PLOG_WARN(log_target, "start_recording: offline, aborting");
        core::set_hotkey_active(false);
        core::exit_to_idle();
        (void)m_links.events.emit_event("dictation-error", "offline");
        co_return Result<void>{};
    }
    if (settings.access_token.empty()) {
        // Nobody else returns the guard: no dictation runs that would end.
        core::exit_to_idle();
        co_return tl::unexpected(AppError::pipeline("Not authenticated"));
    }

    auto& active_app = m_links.active_app;
    target = co_await runtime::run_blocking(m_links.blocking,
                                            [&active_app, target] { return active_app.drop_own_app(target); });
    PLOG_INFO(log_target, "start_recording: target app (pre-captured): {}", text::debug_optional(target));
    auto window_class = co_await detail::blocking_or(
        m_links.blocking, [&active_app] { return active_app.target_window_class(); }, std::optional<std::string>());
    auto accessibility = m_links.accessibility;
    auto& clipboard = m_links.clipboard;
    auto const selected = co_await detail::blocking_or(
        m_links.blocking,
        [accessibility, &clipboard, window_class] {
            return context::capture_selected_text(*accessibility, clipboard, window_class);
        },
        std::optional<std::string>());
    if (selected)
        PLOG_INFO(log_target, "Selected text captured: {} chars", text::character_count(*selected));

    co_await set_state(PipelineState::Recording);
    PLOG_INFO(log_target, "start_recording: state set to Recording at {}", since_start());
    if (settings.system_settings.sound_effects)
        audio::play_start_sound(m_links.chimes);
    if (m_pending_mic_shutdown) {
        cancel_mic_release();
        PLOG_INFO(log_target, "start_recording: cancelled pending mic shutdown");
    }
    if (settings.system_settings.mute_music)
        co_await quiet_output();

    auto capture = m_links.capture;
    Result<void> opened;
    std::optional<std::string> task_failure;
    try {
        opened = co_await runtime::run_blocking(m_links.blocking, [capture] { return capture->try_init(); });
    } catch (std::exception const& failure) {
        task_failure = failure.what();
    }
    if (task_failure) {
        co_await undo_start();
        co_return tl::unexpected(AppError::audio(fmt::format("Audio init task failed: {}", *task_failure)));
    }
    if (opened.has_value()) {
        PLOG_INFO(log_target, "Audio initialized on-demand before recording");
    } else {
        bool const granted = co_await detail::blocking_or(m_links.blocking, m_links.request_microphone_access, false);
        if (granted) {
            PLOG_INFO(log_target, "Microphone permission granted, retrying audio init");
            opened = co_await detail::blocking_or(m_links.blocking, [capture] { return capture->try_init(); },
                                                  Result<void>(tl::unexpected(AppError::audio("Audio init task failed"))));
            if (opened.has_value())
                PLOG_INFO(log_target, "Audio initialized after permission grant");
            else
                PLOG_ERROR(log_target, "Audio init still failed after permission grant");
        }
        if (!opened.has_value()) {
            co_await undo_start();
            spawn_notice("main", "permission-error", {{"type", "microphone"}});
            co_return Result<void>{};
        }
    }

    auto& volume = m_links.volume;
    auto const level = co_await runtime::run_blocking(m_links.blocking, [&volume] { return audio::ensure_mic_level(volume); });
    if (!level.has_value())
        PLOG_WARN(log_target, "Could not check/adjust mic volume: {}", level.error());
    auto const source_rate = capture->source_rate();
    PLOG_INFO(log_target, "Audio session: raw_mode={}, source_rate={}Hz, soniox_rate={}Hz",
              settings.disable_audio_processing, source_rate, detail::speech_rate(source_rate));

    auto cells = std::make_shared<SessionCells>();
    OwnedTask level_task(runtime::spawn_with_handle(
        m_links.speech.executor, emit_audio_levels(m_links.events, clock, timings, capture, cells), "audio levels"));
    auto pcm = capture->start_forwarding();
    if (!pcm.has_value()) {
        level_task.abort();
        co_await undo_start();
        co_return tl::unexpected(pcm.error());
    }
    PLOG_INFO(log_target, "start_recording: audio forwarding started at {}", since_start());

    bool const proxy_mode = !settings.access_token.empty();
    auto credential = co_await get_stt_credential(settings);
    if (!credential.has_value()) {
        PLOG_ERROR(log_target, "Credential fetch failed after retries, redirecting to login");
        capture->stop_forwarding();
        level_task.abort();
        co_await undo_start();
        spawn_notice("main", "credential-failed", {{"error", credential.error().to_string()}});
        co_return tl::unexpected(credential.error());
    }
    PLOG_INFO(log_target, "start_recording: auth_key present={}, proxy_mode={}", !credential->empty(), proxy_mode);

    co_return co_await open_dictation_session(
        settings, StartMaterial{.started = started,
                                .target = std::move(target),
                                .target_window_class = std::move(window_class),
                                .selected_text = selected,
                                .credential = std::move(*credential),
                                .proxy_mode = proxy_mode,
                                .level_task = std::move(level_task),
                                .cells = std::move(cells),
                                .pcm = std::move(*pcm)});
}

asio::awaitable<void> PipelineOrchestrator::undo_start()
{
    co_await reset_to_idle();
    co_await restore_output();
    schedule_mic_release();
}

}
