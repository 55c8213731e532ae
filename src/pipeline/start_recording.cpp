/*
 * Starts a dictation under the operation lock: it checks whether a start is possible now, finds
 * the target application and the selected text, then runs the steps that change something,
 * registering undo actions along the way. One StartMaterial collects what the steps produce and is
 * finally handed to open_dictation_session. When a step fails, start_locked runs the rollback
 * first, then sends the failure's notice if it has one, and returns the failure's result. That
 * result can be a success, when the notice is all the user needs.
 */
#include "pipeline/orchestrator.h"

#include "audio/sounds.h"
#include "audio/volume.h"
#include "audio/warm_capture.h"
#include "context/selection.h"
#include "core/events.h"
#include "devlog/log.h"
#include "injection/active_app.h"
#include "injection/injector_thread.h"
#include "pipeline/detail/blocking.h"
#include "pipeline/detail/log_target.h"
#include "pipeline/detail/speech_config.h"
#include "pipeline/detail/start_material.h"
#include "pipeline/recording_tasks.h"
#include "pipeline/start_rollback.h"
#include "text/words.h"
#include "runtime/executor_check.h"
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
    // The operation lock and the dictation's record belong to the runtime.
    PARLAVO_ASSERT_IN_EXECUTOR(m_links.speech.executor);
    auto& clock = m_links.clock;
    // Taken before the wait for the lock, so the times logged from it include that wait.
    auto const started = clock.monotonic_now();
    // The guard stays in this coroutine's frame until the inner start has finished, so the
    // rollback of a failed start runs under the lock too.
    auto guard = co_await runtime::with_timeout(clock, m_links.timings.operation_lock_limit, m_operation_lock.lock());
    if (!guard.has_value()) {
        PLOG_ERROR(log_target, "start_recording: timed out waiting for operation lock");
        co_return tl::unexpected(AppError::pipeline("Operation lock timeout"));
    }
    PLOG_INFO(log_target, "start_recording: lock acquired at {}", duration_text(clock.monotonic_now() - started));
    // The inner start takes settings by reference. They live in this frame, which lasts because
    // the start is awaited here and not spawned.
    co_return co_await start_locked(settings, std::move(target), started);
}

asio::awaitable<Result<void>> PipelineOrchestrator::start_locked(settings::AppSettings const& settings,
                                                                 std::optional<std::string> target,
                                                                 steady_clock::time_point started)
{
    // A value here ends the start even if the result inside is a success, as when offline; only
    // nullopt lets it go on. Nothing has been set up yet, so no rollback is needed.
    if (auto refused = co_await refuse_start(settings); refused.has_value())
        co_return std::move(*refused);
    auto material = co_await find_target(std::move(target));
    material.started = started;
    StartRollback rollback;
    auto opened = co_await run_start_steps(settings, std::move(material), rollback);
    if (opened.has_value()) {
        rollback.commit();
        co_return Result<void>{};
    }
    // Awaited before the notice is spawned, so the state has been reset by the time the main
    // window hears of the failure.
    co_await rollback.run();
    if (auto& notice = opened.error().notice; notice.has_value())
        spawn_notice("main", notice->event, std::move(notice->payload));
    co_return std::move(opened.error().result);
}

asio::awaitable<std::optional<Result<void>>> PipelineOrchestrator::refuse_start(settings::AppSettings const& settings)
{
    // Unlike the refusals below, this one leaves the guard in m_phase alone, because here a
    // dictation is under way that will end.
    if (state() != PipelineState::Idle)
        co_return tl::unexpected(AppError::pipeline("Already recording or processing"));
    // An injection that outlived the processing limit of its stop still owns the keyboard
    // and the clipboard.
    if (!co_await m_links.injector_thread.wait_idle(m_links.timings.injection_idle_wait)) {
        PLOG_WARN(log_target, "start_recording: previous injection still running, refusing to start");
        m_phase.release_guard();
        co_return tl::unexpected(AppError::pipeline("Previous injection still running"));
    }
    if (!m_links.network.is_online()) {
        PLOG_WARN(log_target, "start_recording: offline, aborting");
        m_phase.end_dictation();
        (void)m_links.events.emit_event("dictation-error", "offline");
        // The event carries the news that there is no connection; the call itself counts as
        // handled and returns success.
        co_return Result<void>{};
    }
    if (settings.access_token.empty()) {
        // Nobody else returns the guard: no dictation runs that would end.
        m_phase.release_guard();
        co_return tl::unexpected(AppError::pipeline("Not authenticated"));
    }
    co_return std::nullopt;
}

asio::awaitable<PipelineOrchestrator::StartMaterial> PipelineOrchestrator::find_target(
    std::optional<std::string> target)
{
    auto& active_app = m_links.active_app;
    target = co_await runtime::run_blocking(m_links.blocking,
                                            [&active_app, target] { return active_app.drop_own_app(target); });
    PLOG_INFO(log_target, "start_recording: target app (pre-captured): {}", text::debug_optional(target));
    // A failed lookup yields the empty optional given last, so it costs the window class and not
    // the start. The same holds for the selected text below.
    auto window_class = co_await detail::blocking_or(
        m_links.blocking, [&active_app] { return active_app.target_window_class(); }, std::optional<std::string>());
    auto accessibility = m_links.accessibility;
    auto& clipboard = m_links.clipboard;
    // Comes after the window class, which the capture needs, and before the state changes or the
    // start sound plays.
    auto selected = co_await detail::blocking_or(
        m_links.blocking,
        [accessibility, &clipboard, window_class] {
            return context::capture_selected_text(*accessibility, clipboard, window_class);
        },
        std::optional<std::string>());
    if (selected)
        PLOG_INFO(log_target, "Selected text captured: {} chars", text::character_count(*selected));
    co_return StartMaterial{.target = std::move(target),
                            .target_window_class = std::move(window_class),
                            .selected_text = std::move(selected)};
}

asio::awaitable<PipelineOrchestrator::StartStep<void>> PipelineOrchestrator::run_start_steps(
    settings::AppSettings const& settings, StartMaterial material, StartRollback& rollback)
{
    // The state, the sound and the muting come before the slower steps. Their undo is registered
    // right after, ahead of the first step that can fail, so every failure below returns the
    // pipeline to idle and restores the output.
    co_await announce_recording(settings, material.started);
    rollback.add([this] { return undo_start(); });
    CO_RETURN_IF_ERROR(co_await open_microphone());
    co_await check_microphone(settings);

    auto capture = m_links.capture;
    // Created before the level feed because the feed writes to it from its first tick. The
    // material carries the same cells on to the session.
    material.cells = std::make_shared<SessionCells>();
    auto levels = runtime::spawn_with_handle(
        m_links.speech.executor,
        emit_audio_levels(m_links.events, m_links.clock, m_links.timings, capture, material.cells), "audio levels");
    // The rollback keeps its own copy of the handle, so it can still stop the feed after the
    // material has been moved into open_dictation_session.
    rollback.add_now([levels]() mutable { levels.abort(); });
    material.level_task = OwnedTask(std::move(levels));
    auto pcm = capture->start_forwarding();
    if (!pcm.has_value())
        co_return tl::unexpected(StartFailure{.result = tl::unexpected(pcm.error())});
    // Added only once forwarding has begun, so a start_forwarding that failed is not answered with
    // a stop.
    rollback.add_now([capture] { capture->stop_forwarding(); });
    material.pcm.emplace(std::move(*pcm));
    PLOG_INFO(log_target, "start_recording: audio forwarding started at {}", since(material.started));

    material.proxy_mode = !settings.access_token.empty();
    // Forwarding is already running at this point, so the audio does not wait for the credential
    // to arrive.
    auto credential = co_await get_stt_credential(settings);
    if (!credential.has_value()) {
        PLOG_ERROR(log_target, "Credential fetch failed after retries, redirecting to login");
        // The error goes out twice: as the result for the caller, and as text in the notice for
        // the main window.
        co_return tl::unexpected(
            StartFailure{.result = tl::unexpected(credential.error()),
                         .notice = Notice{"credential-failed", {{"error", credential.error().to_string()}}}});
    }
    PLOG_INFO(log_target, "start_recording: auth_key present={}, proxy_mode={}", !credential->empty(),
              material.proxy_mode);
    material.credential = std::move(*credential);
    co_return co_await open_dictation_session(settings, std::move(material));
}

asio::awaitable<void> PipelineOrchestrator::announce_recording(settings::AppSettings const& settings,
                                                               steady_clock::time_point started)
{
    co_await set_state(PipelineState::Recording);
    PLOG_INFO(log_target, "start_recording: state set to Recording at {}", since(started));
    if (settings.system_settings.sound_effects)
        audio::play_start_sound(m_links.chimes);
    // A release left over from an earlier dictation would otherwise take the microphone away
    // during this recording.
    if (m_pending_mic_shutdown) {
        cancel_mic_release();
        PLOG_INFO(log_target, "start_recording: cancelled pending mic shutdown");
    }
    // Comes after the start sound, which would otherwise begin on speakers that are already
    // silent.
    if (settings.system_settings.mute_music)
        co_await quiet_output();
}

asio::awaitable<PipelineOrchestrator::StartStep<void>> PipelineOrchestrator::open_microphone()
{
    auto capture = m_links.capture;
    Result<void> opened;
    std::optional<std::string> task_failure;
    // Two failures part here. An exception means the task itself broke and is returned as an
    // error; an error returned by try_init leads to the permission request below.
    try {
        opened = co_await runtime::run_blocking(m_links.blocking, [capture] { return capture->try_init(); });
    } catch (std::exception const& failure) {
        task_failure = failure.what();
    }
    if (task_failure) {
        co_return tl::unexpected(StartFailure{
            .result = tl::unexpected(AppError::audio(fmt::format("Audio init task failed: {}", *task_failure)))});
    }
    if (opened.has_value()) {
        PLOG_INFO(log_target, "Audio initialized on-demand before recording");
        co_return StartStep<void>{};
    }
    // A request that fails counts as a refusal.
    bool const granted = co_await detail::blocking_or(m_links.blocking, m_links.request_microphone_access, false);
    if (granted) {
        PLOG_INFO(log_target, "Microphone permission granted, retrying audio init");
        // This is the only retry. If the task breaks this time, the fallback turns that into an
        // ordinary error result, so no second try block is needed.
        opened = co_await detail::blocking_or(
            m_links.blocking, [capture] { return capture->try_init(); },
            Result<void>(tl::unexpected(AppError::audio("Audio init task failed"))));
        if (opened.has_value()) {
            PLOG_INFO(log_target, "Audio initialized after permission grant");
            co_return StartStep<void>{};
        }
        // There is no return here: a microphone that stays closed after the grant ends with the
        // same notice as a refusal.
        PLOG_ERROR(log_target, "Audio init still failed after permission grant");
    }
    // The user is told, and the press itself went as it should.
    co_return tl::unexpected(
        StartFailure{.result = Result<void>{}, .notice = Notice{"permission-error", {{"type", "microphone"}}}});
}

asio::awaitable<void> PipelineOrchestrator::check_microphone(settings::AppSettings const& settings)
{
    auto& volume = m_links.volume;
    // A failure is only logged and the recording goes on, which is why this step has no result for
    // its caller to check.
    auto const level =
        co_await runtime::run_blocking(m_links.blocking, [&volume] { return audio::ensure_mic_level(volume); });
    if (!level.has_value())
        PLOG_WARN(log_target, "Could not check/adjust mic volume: {}", level.error());
    // Read after the microphone has been opened. The log shows it beside the rate speech_rate
    // derives from it.
    auto const source_rate = m_links.capture->source_rate();
    PLOG_INFO(log_target, "Audio session: raw_mode={}, source_rate={}Hz, soniox_rate={}Hz",
              settings.disable_audio_processing, source_rate, detail::speech_rate(source_rate));
}

std::string PipelineOrchestrator::since(steady_clock::time_point started) const
{
    return duration_text(m_links.clock.monotonic_now() - started);
}

asio::awaitable<void> PipelineOrchestrator::undo_start()
{
    // Undoes announce_recording. The output is restored even if mute_music was off: with no saved
    // level, restore_output returns before it touches the volume. The microphone release that the
    // start may have cancelled is scheduled again last, so a failed start does not leave it
    // cancelled.
    co_await reset_to_idle();
    co_await restore_output();
    schedule_mic_release();
}

}
