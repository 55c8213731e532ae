#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "auth/rewarm.h"
#include "core/result.h"
#include "pipeline/active_session.h"
#include "pipeline/dictation_phase.h"
#include "pipeline/links.h"
#include "pipeline/pipeline_state.h"
#include "runtime/async_mutex.h"
#include "runtime/run_blocking.h"
#include "runtime/task_handle.h"
#include "transcription/warm_connection.h"

namespace parlavo::audio {
struct SavedOutput;
}

namespace parlavo::settings {
struct DictationEntry;
}

namespace parlavo::pipeline {
class StartRollback;
}

// The one long-lived owner of dictations. The hotkey forwards its press and release here;
// the press starts a dictation and the release stops it. The orchestrator holds the
// dictation's phase (DictationPhase: the state the overlay shows, the hold in progress, the
// recording guard), the record of the dictation, and the pre-warmed speech connection for
// the next one.
//
// A start and a stop never run at once: both hold the operation lock for their whole run,
// and each gives up after the lock limit. Every way a dictation ends (text injected,
// nothing heard, a failure, the processing limit) leaves the state Idle, the recording
// guard idle and the hold over, and tells the windows with an event.
//
// Start-up builds one and keeps it until exit; the account manager holds it as its
// Rewarmer. Members are coroutines for the runtime thread, except press and release, which
// the UI thread calls, and state and holding, which any thread may call.
namespace parlavo::pipeline {

// The signed-in account as the hotkey reaches it: whether anyone is signed in, and the
// stored settings with the session's token and account mode.
struct HoldAccount {
    std::function<runtime::asio::awaitable<bool>()> signed_in;
    std::function<runtime::asio::awaitable<settings::AppSettings>()> settings;
};

class PipelineOrchestrator final : public auth::Rewarmer {
public:
    explicit PipelineOrchestrator(PipelineLinks links);
    ~PipelineOrchestrator() override;
    PipelineOrchestrator(PipelineOrchestrator const&) = delete;
    PipelineOrchestrator& operator=(PipelineOrchestrator const&) = delete;

    // The hotkey's press, with the application in front at the press: begins a hold and
    // starts its dictation, unless a hold is in progress. UI thread.
    void press(std::optional<std::string> target, HoldAccount account);
    // The hotkey's release while a hold is in progress: stops the dictation once its start is
    // over. UI thread.
    void release(HoldAccount account);
    bool holding() const { return m_phase.holding(); }

    // Turns a hotkey press into a running dictation. `settings` carry the signed-in
    // session's token; `target` is the application in front at the press. A refusal the
    // user is told about by an event (offline, no microphone) is a success.
    [[nodiscard]] runtime::asio::awaitable<Result<void>> start_recording(settings::AppSettings settings,
                                                                         std::optional<std::string> target);
    // Ends the dictation: the last words, the correction, the injection. Bounded by the
    // processing limit, after which the pipeline is reset and the main window told.
    [[nodiscard]] runtime::asio::awaitable<Result<void>> stop_recording(settings::AppSettings settings);

    // State Idle with the overlay hidden, the recording guard idle, the hold over.
    runtime::asio::awaitable<void> reset_to_idle();
    // A caller whose stop failed: a pipeline stuck in Processing is reset; otherwise only
    // the hold ends.
    runtime::asio::awaitable<void> force_idle_if_stuck();

    PipelineState state() const { return m_phase.state(); }
    // Stores the state, moves the overlay along with it and tells the overlay page.
    runtime::asio::awaitable<void> set_state(PipelineState state);

    // The speech-service credential for these settings' account.
    [[nodiscard]] runtime::asio::awaitable<Result<std::string>> get_stt_credential(
        settings::AppSettings const& settings);
    // Warms a speech connection for the next dictation; failures are logged.
    runtime::asio::awaitable<void> warm_up(settings::AppSettings settings);
    // Drops the warm connection after an account or settings change and, while signed in,
    // warms a new one.
    runtime::asio::awaitable<void> invalidate_and_rewarm(settings::AppSettings settings) override;

    std::shared_ptr<transcription::WarmConnectionManager> warm_connection() const { return m_warm_connection; }
    DictationPhase& phase_for_testing() { return m_phase; }
    bool has_session_for_testing() const { return m_session.has_value(); }
    std::optional<ActiveSession> const& session_for_testing() const { return m_session; }
    // Runs on the media pause's thread before the pause: a test holds the pause back there,
    // as a busy machine does when it starts the thread late.
    void set_before_media_pause_for_testing(std::function<void()> hook) { m_before_media_pause = std::move(hook); }

private:
    runtime::asio::awaitable<void> run_press(std::optional<std::string> target, std::shared_ptr<detail::Hold> hold,
                                             HoldAccount account);
    runtime::asio::awaitable<void> run_release(HoldAccount account);

    struct StartMaterial;
    struct Notice;
    struct StartFailure;
    template <typename T> using StartStep = tl::expected<T, StartFailure>;

    // The start, step by step: the refusals before anything changes, the target, then the
    // steps that change something, each registering its undo with the rollback.
    runtime::asio::awaitable<Result<void>> start_locked(settings::AppSettings const& settings,
                                                        std::optional<std::string> target,
                                                        std::chrono::steady_clock::time_point started);
    runtime::asio::awaitable<std::optional<Result<void>>> refuse_start(settings::AppSettings const& settings);
    runtime::asio::awaitable<StartMaterial> find_target(std::optional<std::string> target);
    runtime::asio::awaitable<StartStep<void>> run_start_steps(settings::AppSettings const& settings,
                                                              StartMaterial material, StartRollback& rollback);
    runtime::asio::awaitable<void> announce_recording(settings::AppSettings const& settings,
                                                      std::chrono::steady_clock::time_point started);
    runtime::asio::awaitable<StartStep<void>> open_microphone();
    runtime::asio::awaitable<void> check_microphone(settings::AppSettings const& settings);
    runtime::asio::awaitable<StartStep<void>> open_dictation_session(settings::AppSettings const& settings,
                                                                     StartMaterial material);
    // Stores the record of the started dictation, with its maximum-duration watchdog.
    void keep_session(settings::AppSettings const& settings, StartMaterial material);
    // The undo of the start's first change: back to Idle, and the speakers, the media and
    // the microphone's release as they would be after a stop.
    runtime::asio::awaitable<void> undo_start();
    // How long ago `started` was, for the start's log lines.
    std::string since(std::chrono::steady_clock::time_point started) const;

    runtime::asio::awaitable<Result<void>> stop_locked(settings::AppSettings settings,
                                                       std::chrono::steady_clock::time_point stop_start);
    runtime::asio::awaitable<Result<void>> stop_recording_inner(settings::AppSettings settings,
                                                                std::chrono::steady_clock::time_point stop_start);
    runtime::asio::awaitable<Result<void>> finish_without_text(ActiveSession const& session,
                                                               settings::AppSettings const& settings,
                                                               std::chrono::nanoseconds duration);
    runtime::asio::awaitable<Result<void>> complete_dictation(ActiveSession session, std::string raw,
                                                              std::chrono::nanoseconds duration,
                                                              std::chrono::steady_clock::time_point stop_start,
                                                              std::optional<runtime::TaskHandle<bool>> activation,
                                                              settings::AppSettings const& settings);
    struct Completion;
    // The history entry and, for a corrected dictation, the correction pair, stored.
    runtime::asio::awaitable<settings::DictationEntry> record_dictation(ActiveSession const& session,
                                                                        std::string const& raw,
                                                                        std::string const& result_text,
                                                                        std::uint32_t word_count);
    // The text stays with the program: nothing is injected and the main window hears at once.
    runtime::asio::awaitable<void> complete_in_own_app(Completion const& done);
    runtime::asio::awaitable<Result<void>> complete_with_injection(ActiveSession const& session, Completion const& done,
                                                                   std::chrono::steady_clock::time_point stop_start,
                                                                   std::optional<runtime::TaskHandle<bool>> activation);

    // Brings the target back to the front, checks it is there, and puts the text in, with
    // one more try after a re-activation.
    runtime::asio::awaitable<Result<void>> inject(std::string text, std::string target,
                                                  std::chrono::steady_clock::time_point stop_start,
                                                  std::optional<runtime::TaskHandle<bool>> activation);
    // The window in front at the press, in front again; false when that failed.
    runtime::asio::awaitable<bool> reactivate_target();

    // The media paused and the speakers silenced while a dictation records, and both
    // brought back after it, however it ended.
    runtime::asio::awaitable<void> quiet_output();
    runtime::asio::awaitable<void> restore_output();
    // Releases the microphone once it has been idle for the release delay, unless a new
    // dictation starts first.
    void schedule_mic_release();
    void cancel_mic_release();

    // Places the overlay at the bottom of the monitor under the pointer and shows it.
    runtime::asio::awaitable<void> show_overlay();
    void spawn_notice(std::string window, std::string event, nlohmann::json payload);
    // The settings' API base, with the program's own in place of the built-in one.
    std::string api_base(settings::AppSettings const& settings) const;

    PipelineLinks m_links;
    DictationPhase m_phase;
    std::optional<ActiveSession> m_session;
    runtime::AsyncMutex m_operation_lock;
    std::shared_ptr<transcription::WarmConnectionManager> m_warm_connection;
    std::optional<runtime::TaskHandle<void>> m_pending_mic_shutdown;
    std::unique_ptr<audio::SavedOutput> m_saved_output;
    // The media pause of the last start, on a thread of its own until it is done; the
    // resume waits for it.
    std::shared_future<void> m_media_pause;
    std::function<void()> m_before_media_pause;
};

}
