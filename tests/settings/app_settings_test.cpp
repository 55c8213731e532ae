/*
 * Pins how the settings record is read from JSON and written back, down to the exact error texts.
 * Reading goes through from_json_value, which takes an object or an array in field order and
 * returns either a record or an error. There are two ways out: write_json gives text in field
 * order with the tokens included, and to_json_value gives a tree with the tokens blanked. Most
 * tests read a value, compare it with a whole expected record, and then check details that a
 * comparison of records can't show.
 */
#include "settings/app_settings.h"

#include <cmath>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "deployment/values.h"

namespace parlavo::settings {
namespace {

using Json = nlohmann::json;

// Gives the fixed word "read" on success, so a row that expects an error fails with a readable
// mismatch when the value is accepted after all.
std::string read_error(Json const& value)
{
    auto const settings = AppSettings::from_json_value(value);
    return settings.has_value() ? "read" : settings.error().text();
}

// A record with every key away from its default.
AppSettings everything_set()
{
    // A key that gets lost on the way out or in would fall back to its default and so differ from
    // this record. The values also strain the text form: quotes, a line break, non-ASCII letters,
    // a float without an exact binary form, and a dictionary entry that leaves out its optional
    // part.
    return AppSettings{
        .hotkey = "CmdOrCtrl+Shift+Space",
        .languages = {"pt-BR", "en"},
        .llm_enabled = false,
        .styles_config = {.selections = {{AppCategory::Email, StylePreset::Excited}}},
        .vibe_coding = {.enabled = true, .naming_convention = NamingConvention::KebabCase},
        .system_settings = {.launch_at_login = false, .mute_music = true},
        .auth_mode = AuthMode::Direct,
        .proxy_url = "http://127.0.0.1:9/",
        .access_token = "access",
        .refresh_token = "refresh",
        .onboarding_completed = true,
        .incremental_injection = true,
        .custom_vocabulary = {"Kubernetes"},
        .dictionary = {{.word = "Parlavo", .sounds_like = "par la vo"}, {.word = "gRPC"}},
        .vad_max_silence_secs = 0.1f,
        .preferred_input_device = "USB \"Mic\"",
        .custom_instructions = "Escreva em português.\nSem emojis.",
        .disable_audio_processing = false,
        .app_language = "es",
        .permissions_setup_completed = true,
        .tutorial_completed = true,
        .single_speaker_mode = false,
        .device_id = "5f0c6d0e-8a4b-4c1e-9d7a-2b3c4d5e6f70",
    };
}

TEST(AppSettings, RequiredKeysAndDefaults)
{
    // Two keys have no default. With both missing, the hotkey is the one reported.
    EXPECT_EQ(read_error(Json::object()), "missing field `hotkey`");
    EXPECT_EQ(read_error({{"hotkey", "F9"}}), "missing field `llm_enabled`");
    EXPECT_EQ(read_error({{"llm_enabled", true}}), "missing field `hotkey`");

    // An empty hotkey is still a hotkey: what counts is that the key is there. The unknown key
    // "language" is ignored, even with a number as its value, and does not stand in for
    // "languages".
    auto const minimal = AppSettings::from_json_value({{"hotkey", ""}, {"llm_enabled", false}, {"language", 7}});
    ASSERT_TRUE(minimal.has_value()) << minimal.error().text();
    AppSettings expected;
    expected.hotkey = "";
    expected.llm_enabled = false;
    EXPECT_EQ(*minimal, expected);
    EXPECT_EQ(minimal->proxy_url, deployment::api_base_url());
    // The two language settings have different defaults: "en" in the list and "pt" for the
    // application.
    EXPECT_EQ(minimal->languages, std::vector<std::string>{"en"});
    EXPECT_EQ(minimal->app_language, "pt");
    EXPECT_EQ(minimal->auth_mode, AuthMode::Proxy);
    EXPECT_EQ(minimal->vad_max_silence_secs, std::nullopt);
}

TEST(AppSettings, ValueErrors)
{
    Json const base = {{"hotkey", "F9"}, {"llm_enabled", true}};
    // Copies a record that reads without error and changes one key, so the error can only come
    // from that key.
    auto with = [&](std::string const& key, Json value) {
        Json object = base;
        object[key] = std::move(value);
        return object;
    };
    struct Case {
        std::string_view name;
        Json input;
        std::string_view error;
    };
    // The last two rows fix which error wins. A bad value is reported although both required keys
    // are missing, so values are read before missing keys are looked for. With two bad values,
    // app_language (2) is reported before custom_vocabulary (1), since the tree keeps its keys
    // sorted, whatever order they were written in. The styles_config row gets a length error and
    // not a type error, because nested records accept the array form as well.
    Case const cases[] = {
        {"null is no text", with("proxy_url", nullptr), "invalid type: null, expected a string"},
        {"null is no flag", with("tutorial_completed", nullptr), "invalid type: null, expected a boolean"},
        {"hotkey of the wrong type", with("hotkey", 9), "invalid type: integer `9`, expected a string"},
        {"language list element", with("languages", Json::array({"en", 1})),
         "invalid type: integer `1`, expected a string"},
        {"language list as text", with("languages", "en"), R"(invalid type: string "en", expected a sequence)"},
        {"number as text", with("vad_max_silence_secs", "2"), R"(invalid type: string "2", expected f32)"},
        {"auth mode by number", with("auth_mode", 1), "invalid type: integer `1`, expected string or map"},
        {"auth mode case", with("auth_mode", "Proxy"), "unknown variant `Proxy`, expected `direct` or `proxy`"},
        {"nested record error", with("system_settings", {{"show_bar", nullptr}}),
         "invalid type: null, expected a boolean"},
        {"dictionary entry without word", with("dictionary", Json::array({{{"word", "a"}}, {{"sounds_like", "b"}}})),
         "missing field `word`"},
        {"record of the wrong type", with("styles_config", Json::array()),
         "invalid length 0, expected struct StylesConfig with 1 element"},
        {"a bad value is reported before a missing key", Json{{"app_language", 1}},
         "invalid type: integer `1`, expected a string"},
        {"keys are read in byte order",
         {{"hotkey", "F9"}, {"llm_enabled", true}, {"custom_vocabulary", 1}, {"app_language", 2}},
         "invalid type: integer `2`, expected a string"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_error(c.input), c.error);
    }
}

TEST(AppSettings, NullableAndOptionalKeys)
{
    // Null means absent for the optional keys, while for a plain text key such as proxy_url it is
    // an error. An integer is accepted for the float, and auth_mode may also be a map whose single
    // key is the variant, with null as its content.
    Json const stored = {{"hotkey", "F9"},
                         {"llm_enabled", true},
                         {"preferred_input_device", nullptr},
                         {"device_id", nullptr},
                         {"vad_max_silence_secs", 2},
                         {"languages", Json::array()},
                         {"auth_mode", {{"direct", nullptr}}}};
    auto const settings = AppSettings::from_json_value(stored);
    ASSERT_TRUE(settings.has_value()) << settings.error().text();
    EXPECT_EQ(settings->preferred_input_device, std::nullopt);
    EXPECT_EQ(settings->device_id, std::nullopt);
    EXPECT_EQ(settings->vad_max_silence_secs, 2.0f);
    // An empty list that was stored stays empty; the default {"en"} is for a missing key only.
    EXPECT_TRUE(settings->languages.empty());
    EXPECT_EQ(settings->auth_mode, AuthMode::Direct);
    EXPECT_NE(settings->write_json().find(R"("vad_max_silence_secs":2.0,)"), std::string::npos);
}

TEST(AppSettings, OutOfRangeSilenceIsWrittenAsNullAndReadsBackAbsent)
{
    // 1e300 is far above the largest float, about 3.4e38, so the value turns into infinity when it
    // is narrowed. Reading accepts this instead of reporting an error.
    auto const settings =
        AppSettings::from_json_value({{"hotkey", "F9"}, {"llm_enabled", true}, {"vad_max_silence_secs", 1e300}});
    ASSERT_TRUE(settings.has_value());
    ASSERT_TRUE(settings->vad_max_silence_secs.has_value());
    EXPECT_TRUE(std::isinf(*settings->vad_max_silence_secs));

    // JSON has no infinity, so both ways of writing use null, and null reads back as absent. An
    // oversized value is thus lost after one round trip, and the record read back is not equal to
    // the one written.
    auto const tree = settings->to_json_value();
    EXPECT_TRUE(tree.at("vad_max_silence_secs").is_null());
    EXPECT_EQ(AppSettings::from_json_value(tree)->vad_max_silence_secs, std::nullopt);

    auto const text = settings->write_json();
    EXPECT_NE(text.find(R"("vad_max_silence_secs":null,)"), std::string::npos);
    EXPECT_EQ(AppSettings::from_json_value(Json::parse(text))->vad_max_silence_secs, std::nullopt);
}

TEST(AppSettings, ArrayForm)
{
    constexpr std::string_view length_text = "expected struct AppSettings with 23 elements";
    struct Case {
        std::string_view name;
        Json input;
        std::string error;
    };
    // The length in the error is the position of the first required element that is missing, not
    // the size of the input. ["F9"] has one element, but languages at position 1 has a default, so
    // the report names position 2, llm_enabled. An empty array already lacks the hotkey at
    // position 0. In the last row, 24 nulls are too many, but the first null fails as a hotkey
    // before the length is looked at.
    Case const cases[] = {
        {"empty", Json::array(), fmt::format("invalid length 0, {}", length_text)},
        {"hotkey alone", Json::array({"F9"}), fmt::format("invalid length 2, {}", length_text)},
        {"hotkey and languages", Json::array({"F9", {"de"}}), fmt::format("invalid length 2, {}", length_text)},
        {"bad element", Json::array({"F9", nullptr, false}), "invalid type: null, expected a sequence"},
        {"an element error comes before the length", Json(std::vector<Json>(24, nullptr)),
         "invalid type: null, expected a string"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_error(c.input), c.error);
    }

    // Three elements are the shortest array that can be read, as llm_enabled is the last element
    // without a default. The other twenty fields keep their defaults.
    auto const three = read_app_settings_array(Json::array({"F9", {"de"}, false}));
    ASSERT_TRUE(three.has_value()) << three.error().text();
    AppSettings expected;
    expected.languages = {"de"};
    expected.llm_enabled = false;
    EXPECT_EQ(*three, expected);

    // Parsing puts the keys into sorted order, so the array has to be built from a list of names
    // in field order. A field added to the record or moved within it needs the same change here,
    // and the counts of 23 and 24 in this test change with an added one.
    Json in_order = Json::array();
    auto const text = everything_set().write_json();
    auto const object = Json::parse(text);
    for (auto const key : {"hotkey",
                           "languages",
                           "llm_enabled",
                           "styles_config",
                           "vibe_coding",
                           "system_settings",
                           "auth_mode",
                           "proxy_url",
                           "access_token",
                           "refresh_token",
                           "onboarding_completed",
                           "incremental_injection",
                           "custom_vocabulary",
                           "dictionary",
                           "vad_max_silence_secs",
                           "preferred_input_device",
                           "custom_instructions",
                           "disable_audio_processing",
                           "app_language",
                           "permissions_setup_completed",
                           "tutorial_completed",
                           "single_speaker_mode",
                           "device_id"})
        in_order.push_back(object.at(key));
    EXPECT_EQ(read_app_settings_array(in_order), everything_set());
    // One element more than the record has fields is an error, not something to ignore, unlike an
    // unknown key in an object.
    in_order.push_back(true);
    EXPECT_EQ(read_error(in_order), "invalid length 24, expected fewer elements in array");
}

TEST(AppSettings, OtherValuesAreNoRecord)
{
    for (auto const& value : {Json("F9"), Json(1), Json(true), Json(nullptr)}) {
        SCOPED_TRACE(value.dump());
        EXPECT_NE(read_error(value).find(", expected struct AppSettings"), std::string::npos);
    }
    EXPECT_EQ(read_error(nullptr), "invalid type: null, expected struct AppSettings");
    // The object reader refuses an array outright. from_json_value, given the same empty array,
    // reports a length of 0 instead, because it also accepts the array form.
    EXPECT_EQ(read_app_settings_object(Json::array()).error().text(),
              "invalid type: sequence, expected struct AppSettings");
}

TEST(AppSettings, StoredValueOfTheDefaultRecord)
{
    // Absent values are written as null and not left out, so the tree has all 23 keys whatever the
    // record holds.
    auto const tree = AppSettings{}.to_json_value();
    ASSERT_TRUE(tree.is_object());
    EXPECT_EQ(tree.size(), 23u);
    for (auto const key : {"vad_max_silence_secs", "preferred_input_device", "device_id"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(tree.at(key).is_null());
    }
    EXPECT_EQ(AppSettings::from_json_value(tree), AppSettings{});
    // The tree sorts its keys, so access_token comes first here, while the text from write_json
    // starts with hotkey.
    EXPECT_TRUE(tree.dump().starts_with(R"({"access_token":"","app_language":"pt",)"));
}

TEST(AppSettings, TokensAreWrittenToTheWebInterfaceButNotToTheStore)
{
    auto const settings = everything_set();

    // The text form follows the order of the fields, from hotkey to device_id, and carries both
    // tokens. Whoever receives it gets them in plain form, so it must not be used where
    // to_json_value is meant.
    auto const text = settings.write_json();
    EXPECT_TRUE(text.starts_with(R"({"hotkey":"CmdOrCtrl+Shift+Space",)"));
    EXPECT_TRUE(text.ends_with(R"(,"device_id":"5f0c6d0e-8a4b-4c1e-9d7a-2b3c4d5e6f70"})"));
    EXPECT_NE(text.find(R"("access_token":"access","refresh_token":"refresh")"), std::string::npos);
    EXPECT_NE(text.find(R"("custom_instructions":"Escreva em português.\nSem emojis.")"), std::string::npos);
    EXPECT_NE(text.find(R"("preferred_input_device":"USB \"Mic\"")"), std::string::npos);
    EXPECT_EQ(AppSettings::from_json_value(Json::parse(text)), settings);

    auto const tree = settings.to_json_value();
    // The token keys stay in the tree with empty strings; they are neither removed nor null, since
    // null would not read back as text.
    EXPECT_EQ(tree.at("access_token"), "");
    EXPECT_EQ(tree.at("refresh_token"), "");
    // The tree stores doubles, so 0.1f shows the digits it gains when widened. It still narrows
    // back to the same float, which the comparison below depends on.
    EXPECT_EQ(tree.at("vad_max_silence_secs").dump(), "0.10000000149011612");
    // A dictionary entry without sounds_like leaves the key out, unlike the optional keys of the
    // record itself, which are written as null.
    EXPECT_EQ(tree.at("dictionary"), Json::parse(R"([{"word":"Parlavo","sounds_like":"par la vo"},{"word":"gRPC"}])"));
    auto stored = AppSettings::from_json_value(tree);
    ASSERT_TRUE(stored.has_value());
    AppSettings expected = settings;
    expected.access_token.clear();
    expected.refresh_token.clear();
    EXPECT_EQ(*stored, expected);

    // Tokens are dropped on writing the tree, not on reading. A stored record that still contains
    // them therefore gives them back.
    auto const legacy = AppSettings::from_json_value(Json::parse(text));
    EXPECT_EQ(legacy->access_token, "access");
    EXPECT_EQ(legacy->refresh_token, "refresh");
}

TEST(AppSettings, TextFormOfTheSilenceValue)
{
    AppSettings settings;
    // The text form prints the float itself and not its double, so 0.1f comes out as 0.1 and not
    // as 0.10000000149011612. A whole number keeps its fraction, 2.0 and not 2.
    settings.vad_max_silence_secs = 0.1f;
    EXPECT_NE(settings.write_json().find(R"("vad_max_silence_secs":0.1,)"), std::string::npos);
    settings.vad_max_silence_secs = 2.0f;
    EXPECT_NE(settings.write_json().find(R"("vad_max_silence_secs":2.0,)"), std::string::npos);
}

}
}
