/*
 * Reads and writes the preferences record as JSON through a single table of fields, so that both
 * directions agree on keys and order. The reading functions differ only in the JSON form they
 * accept, and the two ways of writing differ in how they treat the tokens. The functions for
 * default values feed the member initialisers of AppSettings.
 */
#include "settings/app_settings.h"

#include "deployment/values.h"
#include "json/record.h"

namespace parlavo::settings {
namespace {

using json::field;
using json::Presence;

// Marks a key that may be missing. The two entries without it, hotkey and llm_enabled, make
// reading fail when they are absent.
constexpr auto defaulted = Presence::Defaulted;

// The order is part of the format: the array form is read by position, so hotkey must stay element
// 0 and llm_enabled element 2. A new entry in the middle would shift the elements after it.
constexpr json::Field<AppSettings> app_settings_fields[] = {
    field<&AppSettings::hotkey>("hotkey"),
    field<&AppSettings::languages>("languages", defaulted),
    field<&AppSettings::llm_enabled>("llm_enabled"),
    field<&AppSettings::styles_config>("styles_config", defaulted),
    field<&AppSettings::vibe_coding>("vibe_coding", defaulted),
    field<&AppSettings::system_settings>("system_settings", defaulted),
    field<&AppSettings::auth_mode>("auth_mode", defaulted),
    field<&AppSettings::proxy_url>("proxy_url", defaulted),
    field<&AppSettings::access_token>("access_token", defaulted),
    field<&AppSettings::refresh_token>("refresh_token", defaulted),
    field<&AppSettings::onboarding_completed>("onboarding_completed", defaulted),
    field<&AppSettings::incremental_injection>("incremental_injection", defaulted),
    field<&AppSettings::custom_vocabulary>("custom_vocabulary", defaulted),
    field<&AppSettings::dictionary>("dictionary", defaulted),
    field<&AppSettings::vad_max_silence_secs>("vad_max_silence_secs", defaulted),
    field<&AppSettings::preferred_input_device>("preferred_input_device", defaulted),
    field<&AppSettings::custom_instructions>("custom_instructions", defaulted),
    field<&AppSettings::disable_audio_processing>("disable_audio_processing", defaulted),
    field<&AppSettings::app_language>("app_language", defaulted),
    field<&AppSettings::permissions_setup_completed>("permissions_setup_completed", defaulted),
    field<&AppSettings::tutorial_completed>("tutorial_completed", defaulted),
    field<&AppSettings::single_speaker_mode>("single_speaker_mode", defaulted),
    field<&AppSettings::device_id>("device_id", defaulted),
};
constexpr json::RecordShape<AppSettings> app_settings_shape{"AppSettings", app_settings_fields};

// Catches an entry added or dropped here by accident. It counts the table, not the struct, so a
// new member of AppSettings also needs its own entry to be read and written.
static_assert(std::size(app_settings_fields) == 23);

}

std::vector<std::string> default_languages() { return {"en"}; }

std::string default_proxy_url() { return std::string(deployment::api_base_url()); }

// Separate from the dictation languages: a default record holds "pt" here and {"en"} there.
std::string default_app_language() { return "pt"; }

json::JsonResult<AppSettings> AppSettings::from_json_value(nlohmann::json const& value)
{
    return json::read_record(value, app_settings_shape);
}

json::JsonResult<AppSettings> read_app_settings_object(nlohmann::json const& value)
{
    return json::read_object(value, app_settings_shape);
}

json::JsonResult<AppSettings> read_app_settings_array(nlohmann::json const& value)
{
    return json::read_array(value, app_settings_shape);
}

// Blanks the tokens in a copy, so the record in use keeps them. Their keys are still written, and
// a record read back from the result has empty tokens.
nlohmann::json AppSettings::to_json_value() const
{
    // The settings file never holds the tokens: the credential store does.
    AppSettings stored = *this;
    stored.access_token.clear();
    stored.refresh_token.clear();
    return json::record_to_value(stored, app_settings_shape);
}

std::string AppSettings::write_json() const
{
    std::string out;
    write_json(out);
    return out;
}

// Writes the record itself rather than a blanked copy, so the output contains both tokens and must
// not take the place of to_json_value for the settings file.
void AppSettings::write_json(std::string& out) const { json::write_record(out, *this, app_settings_shape); }

}
