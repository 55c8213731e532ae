#include "config/sync.h"

#include "json/record.h"

namespace parlavo::config {
namespace {

using settings::AppSettings;

// In the order in which the keys are gathered and merged. Each codec reads only its own
// JSON form (a bool only from a bool, a list of texts only from an array of strings, the
// nested records through their readers) and leaves the field alone when it fails.
constexpr json::Field<AppSettings> synced_fields[] = {
    json::field<&AppSettings::languages>("languages"),
    json::field<&AppSettings::llm_enabled>("llm_enabled"),
    json::field<&AppSettings::styles_config>("styles_config"),
    json::field<&AppSettings::vibe_coding>("vibe_coding"),
    json::field<&AppSettings::system_settings>("system_settings"),
    json::field<&AppSettings::onboarding_completed>("onboarding_completed"),
    json::field<&AppSettings::incremental_injection>("incremental_injection"),
    json::field<&AppSettings::custom_vocabulary>("custom_vocabulary"),
    json::field<&AppSettings::dictionary>("dictionary"),
    json::field<&AppSettings::custom_instructions>("custom_instructions"),
    json::field<&AppSettings::disable_audio_processing>("disable_audio_processing"),
    json::field<&AppSettings::app_language>("app_language"),
    json::field<&AppSettings::tutorial_completed>("tutorial_completed"),
    json::field<&AppSettings::single_speaker_mode>("single_speaker_mode"),
};

}

nlohmann::json build_settings_payload(AppSettings const& settings)
{
    auto payload = nlohmann::json::object();
    for (auto const& field : synced_fields)
        payload[std::string(field.name)] = field.to_value(settings);
    return payload;
}

AppSettings apply_remote_settings(AppSettings local, nlohmann::json const& remote)
{
    if (!remote.is_object())
        return local;
    for (auto const& field : synced_fields) {
        auto const value = remote.find(field.name);
        if (value == remote.end())
            continue;
        // A value of the wrong form keeps the local one; the server's copy may come from an
        // older or newer program.
        AppSettings candidate = local;
        if (field.read(*value, candidate).has_value())
            local = std::move(candidate);
    }
    return local;
}

}
