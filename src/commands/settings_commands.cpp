#include <string>
#include <vector>

#include <fmt/format.h>

#include "analytics/uuid.h"
#include "audio/warm_capture.h"
#include "auth/manager.h"
#include "commands/command_bodies.h"
#include "commands/command_context.h"
#include "commands/command_support.h"
#include "commands/follow_up_tasks.h"
#include "commands/settings_sequencer.h"
#include "devlog/log.h"
#include "hotkey/hotkey.h"
#include "pipeline/orchestrator.h"
#include "platform/launch_at_login.h"
#include "runtime/run_blocking.h"
#include "settings/load_settings.h"
#include "settings/settings_record.h"

namespace parlavo::commands {

namespace {

// The reply of get_settings, loaded in the same read-modify-write that stores the new device
// id, so that the id is stored over the record that was read and nothing else.
Result<settings::AppSettings> settings_with_device_id(core::AppHandle const& app)
{
    return settings::SettingsRecord(app).modify([](settings::SettingsFile& file) -> Result<settings::AppSettings> {
        auto record = settings::load_settings(file);
        if (!record.device_id.has_value()) {
            record.device_id = analytics::new_uuid_v4();
            PLOG_INFO(log_target, "Generated new device_id: {}", *record.device_id);
            // The reply carries the new id even when it could not be stored.
            (void)file.store_record(record, settings::FileTokens::Keep);
        }
        return record;
    });
}

// Stores the page's record, except the keys that are not the page's to change: the proxy
// stays the stored one, so that a page cannot send the session's token elsewhere.
Result<settings::AppSettings> store_page_record(core::AppHandle const& app, settings::AppSettings record)
{
    return settings::SettingsRecord(app).modify(
        [&record](settings::SettingsFile& file) -> Result<settings::AppSettings> {
            record.proxy_url = file.stored_record().proxy_url;
            RETURN_IF_ERROR(file.store_record(record, settings::FileTokens::Keep));
            return record;
        });
}

// The compared keys whose values differ, in a fixed order.
std::vector<std::string> changed_settings(settings::AppSettings const& old_record,
                                          settings::AppSettings const& new_record)
{
    std::vector<std::string> changed;
    auto note = [&changed](bool differs, char const* name) {
        if (differs)
            changed.emplace_back(name);
    };
    note(old_record.hotkey != new_record.hotkey, "hotkey");
    note(old_record.app_language != new_record.app_language, "app_language");
    note(old_record.llm_enabled != new_record.llm_enabled, "llm_enabled");
    note(old_record.system_settings.launch_at_login != new_record.system_settings.launch_at_login, "launch_at_login");
    note(old_record.languages != new_record.languages, "languages");
    note(old_record.custom_instructions != new_record.custom_instructions, "custom_instructions");
    return changed;
}

// Launch at login follows the saved setting on every save; the facility touches files.
runtime::asio::awaitable<void> apply_launch_at_login(CommandContext& context, bool enabled)
{
    auto& facility = context.launch_at_login;
    auto result = co_await runtime::run_blocking(context.blocking, [&facility, enabled] {
        return enabled ? facility.enable_launch_at_login() : facility.disable_launch_at_login();
    });
    if (!result.has_value())
        PLOG_ERROR(log_target, "Failed to {} autostart: {}", enabled ? "enable" : "disable", result.error());
}

}

Task get_settings(CommandContext& context, Arguments)
{
    auto read =
        co_await runtime::run_blocking(context.blocking, [&app = context.app] { return settings_with_device_id(app); });
    CO_ASSIGN_OR_RETURN(auto record, std::move(read));
    co_return settings_reply(std::move(record));
}

Task save_settings(CommandContext& context, Arguments arguments)
{
    // From the store on, a pull waits for this save's upload: the server's copy is older
    // than the stored record until the upload has landed.
    auto pending_push = std::make_shared<SettingsSequencer::PendingPush>(context.settings_sequencer);
    auto const old_record = co_await load_settings_async(context);
    auto record = arguments.settings();
    record.auth_mode = co_await context.auth->auth_mode();
    record.access_token = co_await context.auth->access_token();
    record.refresh_token = co_await context.auth->refresh_token();

    auto stored = co_await runtime::run_blocking(
        context.blocking, [&app = context.app, record] { return store_page_record(app, record); });
    CO_ASSIGN_OR_RETURN(record, std::move(stored));
    PLOG_INFO(log_target, "Settings saved");

    context.analytics.set_account_properties("proxy", record.llm_enabled);
    context.analytics.track("settings_changed", {{"changed_settings", changed_settings(old_record, record)}});
    if (record.app_language != old_record.app_language) {
        PLOG_INFO(log_target, "App language changed to {}, updating tray labels", record.app_language);
        tray::update_tray_language(context.tray, record.app_language);
    }
    if (record.hotkey != old_record.hotkey) {
        // The registration waits for the X11 thread (up to two time limits).
        co_await runtime::run_blocking(context.blocking,
                                       [&hotkey = context.hotkey, old_hotkey = old_record.hotkey,
                                        new_hotkey = record.hotkey] { hotkey.change_hotkey(old_hotkey, new_hotkey); });
    }
    tray::apply_tray_visibility(context.tray, record.system_settings);
    co_await apply_launch_at_login(context, record.system_settings.launch_at_login);
    co_await context.pipeline->invalidate_and_rewarm(record);
    if (context.capture)
        context.capture->set_raw_mode(true);
    if (!record.access_token.empty())
        spawn_settings_push(context, api_base(context, record), record.access_token, record, std::move(pending_push));
    co_return nlohmann::json(nullptr);
}

}
