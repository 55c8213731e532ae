/*
 * Gathers what analytics knows at start-up into one state value: the device identifier from the
 * settings file, the machine's description, and the account and API base of the stored settings.
 * The identifier comes first, and a store failure there yields a fresh one, so building the state
 * has no error path of its own.
 */
#include "analytics/initial_state.h"

#include "analytics/system_info.h"
#include "analytics/uuid.h"
#include "auth/jwt.h"
#include "settings/endpoint_rules.h"
#include "settings/load_settings.h"
#include "settings/settings_record.h"

namespace parlavo::analytics {
namespace {

constexpr std::string_view device_id_key = "analytics_device_id";

}

std::string load_or_create_device_id(core::AppHandle const& app)
{
    // Lookup and creation share one modify call, so the new identifier is set in the same file
    // contents that were found to lack one.
    auto device_id = settings::SettingsRecord(app).modify([](settings::SettingsFile& file) -> Result<std::string> {
        if (auto stored = file.value(device_id_key); stored && stored->is_string()) {
            auto const& text = stored->get_ref<std::string const&>();
            // An empty text counts as missing and is replaced below.
            if (!text.empty())
                return text;
        }
        auto created = new_uuid_v4();
        file.set_value(device_id_key, created);
        // Unsaved, the identifier still serves this run and the next start makes another.
        (void)file.save();
        return created;
    });
    // An error from modify leaves no identifier, so one is made here and not saved.
    return device_id.has_value() ? std::move(device_id).value() : new_uuid_v4();
}

AnalyticsState initial_state(core::AppHandle const& app, runtime::Clock const& clock)
{
    AnalyticsState state;
    state.device_id = load_or_create_device_id(app);
    state.app_version = PARLAVO_APP_VERSION;

    auto system = read_system_info();
    state.platform = std::move(system.platform);
    state.os_version = std::move(system.os_version);
    state.arch = std::move(system.arch);
    state.locale = std::move(system.locale);
    state.screen_width = system.screen_width;
    state.screen_height = system.screen_height;
    state.timezone = time_zone_text(local_utc_offset_seconds(clock.system_now()));

    auto const settings = settings::load_settings(app);
    if (!settings.access_token.empty()) {
        state.user_id = auth::jwt_subject_claim(settings.access_token);
        state.access_token = settings.access_token;
    }
    state.llm_correction_enabled = settings.llm_enabled;
    state.base_url = settings::effective_api_base_url(settings);

    state.auth_mode = "proxy";
    state.session_id = new_uuid_v4();
    // The tracker later subtracts this from boot_now(), so both must come from the same clock.
    state.session_last_activity = clock.boot_now();
    return state;
}

}
