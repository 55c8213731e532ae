/*
 * Gives the pipeline access to the account behind a key event, and re-warms the speech connection.
 * Both rely on settings_with_session, which lays the live session's token and mode over the stored
 * settings.
 */
#include "auth/manager.h"
#include "devlog/log.h"
#include "hotkey/detail/controller_impl.h"
#include "hotkey/detail/log_target.h"
#include "pipeline/orchestrator.h"
#include "settings/load_settings_async.h"

namespace parlavo::hotkey {

using detail::log_target;

boost::asio::awaitable<settings::AppSettings> HotkeyController::Impl::settings_with_session()
{
    auto settings = co_await settings::load_settings_async(links.app, links.blocking);
    // The session held by the account manager wins over what the store says.
    settings.access_token = co_await links.auth.access_token();
    settings.auth_mode = co_await links.auth.auth_mode();
    co_return settings;
}

pipeline::HoldAccount HotkeyController::Impl::account()
{
    auto self = shared_from_this();
    // The callbacks defer the work: sign-in and settings are looked up when the pipeline calls
    // them, not when the key event arrives. settings_with_session holds no reference of its own,
    // so a callback must outlive the awaitable it returned.
    return pipeline::HoldAccount{
        .signed_in = [self] { return self->links.auth.is_authenticated(); },
        .settings = [self] { return self->settings_with_session(); },
    };
}

boost::asio::awaitable<void> HotkeyController::Impl::rewarm_after_reconnect(std::shared_ptr<Impl> self)
{
    auto settings = co_await self->settings_with_session();
    PLOG_INFO(log_target, "Network reconnected: re-warming STT connection");
    co_await self->links.pipeline.warm_up(std::move(settings));
}

}
