/*
 * Coroutines that carry a key press or release through to the pipeline. The press task checks the
 * sign-in, loads the settings and starts the recording; when the key came up before the start had
 * finished, it runs the release task itself. Start, stop and re-warm each load the settings anew
 * through settings_with_session, so none works with a token kept from an earlier step.
 */
#include "auth/manager.h"
#include "core/recording_guard.h"
#include "devlog/log.h"
#include "hotkey/detail/controller_impl.h"
#include "hotkey/detail/log_target.h"
#include "pipeline/orchestrator.h"
#include "settings/load_settings_async.h"

namespace parlavo::hotkey {

using detail::log_target;

// Runs on a bare `this` across its suspensions, so the caller must keep the state alive until it
// finishes; the tasks here do so through `self`.
boost::asio::awaitable<settings::AppSettings> HotkeyController::Impl::settings_with_session()
{
    auto settings = co_await settings::load_settings_async(links.app, links.blocking);
    // The session held by the account manager wins over what the store says.
    settings.access_token = co_await links.auth.access_token();
    settings.auth_mode = co_await links.auth.auth_mode();
    co_return settings;
}

boost::asio::awaitable<void> HotkeyController::Impl::hotkey_pressed_task(std::shared_ptr<Impl> self,
                                                                        std::optional<std::string> target,
                                                                        std::shared_ptr<detail::Hold> hold)
{
    if (!co_await self->links.auth.is_authenticated()) {
        PLOG_WARN(log_target, "Hotkey pressed but not authenticated, ignoring");
        // A signed-out press never reaches the pipeline, so the active flag and the phase are put
        // back here.
        core::set_hotkey_active(false);
        core::exit_to_idle();
    } else {
        auto settings = co_await self->settings_with_session();
        auto const started = co_await self->links.pipeline.start_recording(std::move(settings), std::move(target));
        if (!started.has_value()) {
            PLOG_ERROR(log_target, "Failed to start recording: {}", started.error());
            // With the flag cleared, the check further down ends the task instead of stopping a
            // recording that never began.
            core::set_hotkey_active(false);
        }
    }
    // Read before the hold is asked: a later press sets the flag only after it has superseded
    // this hold, so a set flag seen here with the hold still current is this hold's own.
    bool const still_active = core::hotkey_active();
    // False ends the task with no stop made here; true means the release came during the start,
    // and the stop falls to this task.
    if (!hold->end_start())
        co_return;
    if (!still_active) {
        PLOG_DEBUG(log_target, "Hotkey released but not active, ignoring");
        co_return;
    }
    PLOG_DEBUG(log_target, "Hotkey was released during the start; stopping now");
    co_await hotkey_released_task(std::move(self));
}

boost::asio::awaitable<void> HotkeyController::Impl::hotkey_released_task(std::shared_ptr<Impl> self)
{
    auto settings = co_await self->settings_with_session();
    auto& pipeline = self->links.pipeline;
    auto const stopped = co_await pipeline.stop_recording(std::move(settings));
    if (!stopped.has_value()) {
        PLOG_ERROR(log_target, "Failed to stop recording: {}", stopped.error());
        co_await pipeline.force_idle_if_stuck();
    }
}

boost::asio::awaitable<void> HotkeyController::Impl::rewarm_after_reconnect(std::shared_ptr<Impl> self)
{
    auto settings = co_await self->settings_with_session();
    PLOG_INFO(log_target, "Network reconnected: re-warming STT connection");
    co_await self->links.pipeline.warm_up(std::move(settings));
}

}
