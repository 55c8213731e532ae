/*
 * Pins down which settings travel between devices and how a remote copy is merged into the local
 * one. build_settings_payload turns an AppSettings into the JSON object that is sent, and
 * apply_remote_settings lays such an object over local settings and returns the result.
 * custom_settings feeds both directions: it is the source of the payload in the first two tests
 * and the local side in the last. A new setting has to be placed here on one side or the other, as
 * synchronised or as local-only, for these checks to cover it.
 */
#include <functional>

#include <gtest/gtest.h>

#include "config/sync.h"

namespace parlavo::config {
namespace {

using settings::AppSettings;

// The payload must hold these 14 keys and no others. A key that becomes synchronised belongs here
// and, with a value other than its default, in custom_settings.
constexpr std::string_view synced_keys[] = {
    "app_language",
    "custom_instructions",
    "custom_vocabulary",
    "dictionary",
    "disable_audio_processing",
    "incremental_injection",
    "languages",
    "llm_enabled",
    "onboarding_completed",
    "single_speaker_mode",
    "styles_config",
    "system_settings",
    "tutorial_completed",
    "vibe_coding",
};

// Every synchronised key (and every local-only one) away from its default, so that a key
// taken from the wrong field shows.
AppSettings custom_settings()
{
    AppSettings s;
    s.hotkey = "Ctrl+Shift+Space";
    s.languages = {"pt", "en"};
    s.llm_enabled = false;
    s.styles_config.selections = {{settings::AppCategory::Email, settings::StylePreset::Excited}};
    s.vibe_coding = {.enabled = true,
                     .variable_recognition = false,
                     .file_tagging = false,
                     .naming_convention = settings::NamingConvention::SnakeCase};
    s.system_settings = {.launch_at_login = false,
                         .show_bar = false,
                         .show_in_dock = true,
                         .sound_effects = false,
                         .mute_music = true};
    s.auth_mode = settings::AuthMode::Direct;
    s.proxy_url = "https://proxy.example";
    s.access_token = "access";
    s.refresh_token = "refresh";
    s.onboarding_completed = true;
    s.incremental_injection = true;
    s.custom_vocabulary = {"Parlavo", "Kubernetes"};
    // One entry with sounds_like and one without, so that both stored forms of a dictionary entry
    // are compared.
    s.dictionary = {{.word = "Anaïs", .sounds_like = "anna ees"}, {.word = "gRPC"}};
    s.vad_max_silence_secs = 2.5f;
    s.preferred_input_device = "USB Mic";
    s.custom_instructions = "Keep it short.";
    s.disable_audio_processing = false;
    s.app_language = "en";
    s.permissions_setup_completed = true;
    s.tutorial_completed = true;
    s.single_speaker_mode = false;
    s.device_id = "device-1";
    return s;
}

TEST(SettingsPayload, HoldsExactlyTheSynchronisedKeysInTheirStoredForms)
{
    auto const settings = custom_settings();
    auto const stored = settings.to_json_value();

    auto const payload = build_settings_payload(settings);

    ASSERT_TRUE(payload.is_object());
    // Equal size together with the presence of each listed key rules out extra keys, so a
    // local-only setting such as access_token cannot slip into the payload unnoticed.
    ASSERT_EQ(payload.size(), std::size(synced_keys));
    for (auto const key : synced_keys) {
        SCOPED_TRACE(key);
        // Has to stop the test on a missing key, because operator[] on a const JSON object
        // requires the key to exist.
        ASSERT_TRUE(payload.contains(key));
        EXPECT_EQ(payload[std::string(key)], stored[std::string(key)]);
    }
    // Keys in byte order, as every object built from a map.
    auto const text = payload.dump();
    EXPECT_TRUE(text.starts_with(R"({"app_language":"en","custom_instructions":"Keep it short.",)")) << text;
}

TEST(ApplyRemoteSettings, AFullPayloadCarriesTheSynchronisedKeysOnly)
{
    auto const remote = custom_settings();
    // Plain defaults, so a value in the merged result shows which side it came from.
    AppSettings const local;

    auto const merged = apply_remote_settings(local, build_settings_payload(remote));

    // Starts from the remote settings and puts back the nine fields that stay on the device. A new
    // local-only field needs a line here too, or the comparison would expect the remote value.
    auto expected = remote;
    expected.hotkey = local.hotkey;
    expected.auth_mode = local.auth_mode;
    expected.proxy_url = local.proxy_url;
    expected.access_token = local.access_token;
    expected.refresh_token = local.refresh_token;
    expected.vad_max_silence_secs = local.vad_max_silence_secs;
    expected.preferred_input_device = local.preferred_input_device;
    expected.permissions_setup_completed = local.permissions_setup_completed;
    expected.device_id = local.device_id;
    EXPECT_EQ(merged, expected);
}

TEST(ApplyRemoteSettings, TakesEachKeyOnlyInItsOwnForm)
{
    auto const local = custom_settings();
    struct Case {
        std::string_view name;
        nlohmann::json remote;
        // Left empty where the remote value must be ignored and the merge must return `local`
        // unchanged.
        std::function<void(AppSettings&)> change;  // what the merge should do to `local`
    };
    // A value of the wrong form is ignored as a whole, not converted or taken in part: the number
    // 1 does not turn llm_enabled on, and ["fr", 1] does not leave "fr" behind. Empty values of
    // the right form do count, so an empty array clears the languages, while null changes nothing.
    Case const cases[] = {
        {"null", nullptr, {}},
        {"array", nlohmann::json::array({{"llm_enabled", true}}), {}},
        {"text", "settings", {}},
        {"empty object", nlohmann::json::object(), {}},
        {"one bool", {{"llm_enabled", true}}, [](AppSettings& s) { s.llm_enabled = true; }},
        {"bool as text", {{"llm_enabled", "true"}}, {}},
        {"bool as number", {{"llm_enabled", 1}}, {}},
        {"null value", {{"custom_instructions", nullptr}}, {}},
        {"languages as one text", {{"languages", "fr"}}, {}},
        {"languages with a number", {{"languages", {"fr", 1}}}, {}},
        {"empty languages", {{"languages", nlohmann::json::array()}}, [](AppSettings& s) { s.languages.clear(); }},
        {"text keys",
         {{"app_language", "pt"}, {"custom_instructions", ""}},
         [](AppSettings& s) {
             s.app_language = "pt";
             s.custom_instructions.clear();
         }},
        {"local-only keys",
         {{"hotkey", "F1"},
          {"proxy_url", "https://evil.example"},
          {"access_token", "x"},
          {"device_id", "other"},
          {"auth_mode", "proxy"}},
         {}},
        {"dictionary entries",
         {{"dictionary", {{{"word", "Zoë"}}}}},
         [](AppSettings& s) { s.dictionary = {{.word = "Zoë"}}; }},
        {"dictionary entry without word", {{"dictionary", {{{"sounds_like", "x"}}}}}, {}},
        {"nested record",
         {{"vibe_coding", {{"enabled", false}, {"naming_convention", "camel_case"}}}},
         [](AppSettings& s) {
             // A nested record is replaced, not merged field by field. The remote one names
             // enabled and naming_convention, so variable_recognition and file_tagging go back to
             // their defaults instead of keeping the local values.
             s.vibe_coding = {};
             s.vibe_coding.naming_convention = settings::NamingConvention::CamelCase;
         }},
        {"nested record with an unknown variant", {{"vibe_coding", {{"naming_convention", "shouting"}}}}, {}},
        {"styles without selections", {{"styles_config", nlohmann::json::object()}}, {}},
        {"system settings as text", {{"system_settings", "on"}}, {}},
        {"a bad key does not stop the others",
         {{"languages", 5}, {"tutorial_completed", false}, {"system_settings", {{"mute_music", false}}}},
         [](AppSettings& s) {
             // The number given for languages is skipped, yet the two keys beside it still take
             // effect.
             s.tutorial_completed = false;
             s.system_settings = {};
         }},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto expected = local;
        // Calling an empty std::function throws std::bad_function_call.
        if (c.change)
            c.change(expected);
        EXPECT_EQ(apply_remote_settings(local, c.remote), expected);
    }
}

}
}
