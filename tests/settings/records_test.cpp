/*
 * Pins how the settings records are read from JSON and written back, down to the exact output text
 * and the exact error wording. Most record checks are tables of rows that pair an input text with
 * one expected text; a row's reader parses the input, reads the record and either writes it out
 * again or gives the error, so good and bad input go through the same comparison. A passing row
 * therefore covers the reader, the filled-in defaults and the writer at once. The last tests work
 * without tables: they call the enum readers directly, write default-constructed records and take
 * records through a value tree and back.
 */
#include "settings/records.h"

#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace parlavo::settings {
namespace {

using Json = nlohmann::json;

// The record's compact text when the read succeeds, else the error text.
template <typename Record> std::string outcome(std::string_view text)
{
    // Json::parse throws on malformed text, so the input of a row has to be well-formed JSON. The
    // rows exercise wrong shapes, types and names, not wrong syntax.
    auto const record = Record::from_json_value(Json::parse(text));
    if (!record.has_value())
        return record.error().text();
    std::string out;
    record->write_json(out);
    return out;
}

// The reader is held as a std::function, so rows for different record types share this struct and
// one loop. The views own nothing: they must point to text that outlives the loop, as the literals
// and constants in the tables do.
struct RecordCase {
    std::string_view name;
    std::function<std::string(std::string_view)> read;
    std::string_view input;
    // Nothing in a row says whether success or failure was meant. A read that fails unexpectedly
    // shows up as its error text in place of the JSON.
    std::string_view outcome;
};

void run(std::span<RecordCase const> cases)
{
    for (auto const& c : cases) {
        // All rows fail on the same source line, so the trace is what tells which row it was.
        // EXPECT rather than ASSERT lets the rows after a failed one still run.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.read(c.input), c.outcome);
    }
}

// The keys stand in the order write_json puts them, which is not alphabetical: mute_music comes
// last here but second in the value tree's dump further down. The comparison is by bytes, so a
// reordered key breaks it.
constexpr std::string_view default_system =
    R"({"launch_at_login":true,"show_bar":true,"show_in_dock":false,"sound_effects":true,"mute_music":false})";
// Serves both the reading of an empty object and the writing of a default-constructed record, so
// the two sources of defaults cannot drift apart unnoticed.
constexpr std::string_view default_vibe =
    R"({"enabled":false,"variable_recognition":true,"file_tagging":true,"naming_convention":"auto"})";

// A record may come as an object or as an array filled by position: "[false]" sets launch_at_login
// and leaves the other four fields at their defaults, while a sixth element is one too many. Names
// match by exact case, so "Show_bar" counts as unknown and changes nothing. Only a missing key
// takes the default; a null is a type error.
TEST(SystemSettings, Reading)
{
    auto const read = outcome<SystemSettings>;
    RecordCase const cases[] = {
        {"empty object takes the defaults", read, "{}", default_system},
        {"keys in any order", read, R"({"mute_music":true,"launch_at_login":false})",
         R"({"launch_at_login":false,"show_bar":true,"show_in_dock":false,"sound_effects":true,"mute_music":true})"},
        {"unknown keys are dropped", read, R"({"Show_bar":false,"extra":{"a":[1]}})", default_system},
        {"short array fills the rest", read, "[false]",
         R"({"launch_at_login":false,"show_bar":true,"show_in_dock":false,"sound_effects":true,"mute_music":false})"},
        {"empty array", read, "[]", default_system},
        {"six elements", read, "[true,true,true,true,true,true]", "invalid length 6, expected fewer elements in array"},
        {"null is no default", read, R"({"show_bar":null})", "invalid type: null, expected a boolean"},
        {"not a record", read, "true", "invalid type: boolean `true`, expected struct SystemSettings"},
    };
    run(cases);
}

// The naming convention may be a string or an object whose single key is the name and whose value
// is null. With 1 in place of null the name is still recognised but the value is refused, and a
// bare number is refused outright.
TEST(VibeCodingConfig, Reading)
{
    auto const read = outcome<VibeCodingConfig>;
    RecordCase const cases[] = {
        {"empty object takes the defaults", read, "{}", default_vibe},
        {"naming convention as a single-key object", read, R"({"naming_convention":{"snake_case":null}})",
         R"({"enabled":false,"variable_recognition":true,"file_tagging":true,"naming_convention":"snake_case"})"},
        {"single-key object with a value", read, R"({"naming_convention":{"snake_case":1}})",
         "invalid type: integer `1`, expected unit"},
        {"numeric value is never accepted", read, R"({"naming_convention":2})",
         "invalid type: integer `2`, expected string or map"},
        {"unknown naming convention", read, R"({"naming_convention":"camelCase"})",
         "unknown variant `camelCase`, expected one of `auto`, `camel_case`, `snake_case`, `pascal_case`, "
         "`kebab_case`"},
        {"full array", read, R"([true,false,false,"kebab_case"])",
         R"({"enabled":true,"variable_recognition":false,"file_tagging":false,"naming_convention":"kebab_case"})"},
        {"five elements", read, R"([true,false,false,"auto",1])", "invalid length 5, expected fewer elements in array"},
    };
    run(cases);
}

// A missing list is an error here, although a default-constructed StylesConfig has six selections,
// so absent and empty stay distinct. In the array form the outer brackets are the record, the next
// pair the list and the innermost pair one selection. Repeats keep their order and are not merged.
TEST(StylesConfig, Reading)
{
    auto const read = outcome<StylesConfig>;
    RecordCase const cases[] = {
        {"selections is required", read, "{}", "missing field `selections`"},
        {"empty selections stay empty", read, R"({"selections":[]})", R"({"selections":[]})"},
        {"kept as given, repeats included", read,
         R"({"selections":[{"selected_style":"excited","category":"email"},["email","very_casual"]]})",
         R"({"selections":[{"category":"email","selected_style":"excited"},{"category":"email","selected_style":"very_casual"}]})"},
        {"empty array", read, "[]", "invalid length 0, expected struct StylesConfig with 1 element"},
        {"array form", read, R"([[["other","casual"]]])",
         R"({"selections":[{"category":"other","selected_style":"casual"}]})"},
        {"selections must be an array", read, R"({"selections":{}})", "invalid type: map, expected a sequence"},
        {"one bad selection fails the list", read, R"({"selections":[["email","formal"],{"category":"email"}]})",
         "missing field `selected_style`"},
    };
    run(cases);
}

// The parsed object holds its keys sorted, so category is looked at before selected_style however
// the text orders them. In the row with "Formal" and "mail" both values are bad, and the error is
// the one for "mail".
TEST(StyleSelection, Reading)
{
    auto const read = outcome<StyleSelection>;
    RecordCase const cases[] = {
        {"category alone", read, R"({"category":"email"})", "missing field `selected_style`"},
        {"empty object", read, "{}", "missing field `category`"},
        {"one element", read, R"(["email"])", "invalid length 1, expected struct StyleSelection with 2 elements"},
        {"keys are read in byte order", read, R"({"selected_style":"Formal","category":"mail"})",
         "unknown variant `mail`, expected one of `personal_messages`, `work_messages`, `email`, `code_editor`, "
         "`ai_chat`, `other`"},
        {"style names are case-sensitive", read, R"({"selected_style":"Formal","category":"email"})",
         "unknown variant `Formal`, expected one of `formal`, `casual`, `very_casual`, `excited`"},
    };
    run(cases);
}

// Only the word is required. A null heard form, a missing key and a one-element array all give an
// entry without it, and the writer then leaves the key out instead of writing null.
TEST(DictionaryEntry, Reading)
{
    auto const read = outcome<DictionaryEntry>;
    RecordCase const cases[] = {
        {"null heard form is absent and not written", read, R"({"word":"Parlavo","sounds_like":null})",
         R"({"word":"Parlavo"})"},
        {"word and heard form", read, R"({"sounds_like":"par la vo","word":"Parlavo"})",
         R"({"word":"Parlavo","sounds_like":"par la vo"})"},
        {"one element", read, R"(["Parlavo"])", R"({"word":"Parlavo"})"},
        {"empty array", read, "[]", "invalid length 0, expected struct DictionaryEntry with 2 elements"},
        {"word missing", read, R"({"sounds_like":"x"})", "missing field `word`"},
        {"word null", read, R"({"word":null})", "invalid type: null, expected a string"},
        {"heard form of the wrong type", read, R"({"word":"a","sounds_like":false})",
         "invalid type: boolean `false`, expected a string"},
    };
    run(cases);
}

TEST(SettingsEnums, WireNamesOnly)
{
    EXPECT_EQ(from_json_value<AuthMode>("PROXY").error().text(),
              "unknown variant `PROXY`, expected `direct` or `proxy`");
    EXPECT_EQ(from_json_value<StylePreset>(1).error().text(), "invalid type: integer `1`, expected string or map");
    // The nested braces build the object {"ai_chat":null}, the single-key form of an enum value.
    EXPECT_EQ(from_json_value<AppCategory>(Json{{"ai_chat", nullptr}}).value(), AppCategory::AiChat);
    EXPECT_EQ(from_json_value<AuthMode>("direct").value(), AuthMode::Direct);
    EXPECT_EQ(to_json_value(NamingConvention::PascalCase), Json("pascal_case"));
}

// Writing the defaults of StylesConfig is the one place here that spells them out: personal
// messages are casual and the other five categories formal.
TEST(SettingsRecords, DefaultsAsText)
{
    std::string styles;
    StylesConfig{}.write_json(styles);
    EXPECT_EQ(
        styles,
        R"({"selections":[{"category":"personal_messages","selected_style":"casual"},)"
        R"({"category":"work_messages","selected_style":"formal"},{"category":"email","selected_style":"formal"},)"
        R"({"category":"code_editor","selected_style":"formal"},{"category":"ai_chat","selected_style":"formal"},)"
        R"({"category":"other","selected_style":"formal"}]})");
    std::string vibe;
    VibeCodingConfig{}.write_json(vibe);
    EXPECT_EQ(vibe, default_vibe);
}

TEST(SettingsRecords, ValueTreesListKeysAlphabeticallyAndReadBack)
{
    // Every field but show_bar differs from its default, so a field dropped on the way through the
    // tree would come back changed and break the equality below.
    SystemSettings const system{.launch_at_login = false,
                                .show_bar = true,
                                .show_in_dock = true,
                                .sound_effects = false,
                                .mute_music = true};
    EXPECT_EQ(
        system.to_json_value().dump(),
        R"({"launch_at_login":false,"mute_music":true,"show_bar":true,"show_in_dock":true,"sound_effects":false})");
    EXPECT_EQ(SystemSettings::from_json_value(system.to_json_value()), system);

    // The two switches left out keep their default of true, which the dump shows.
    VibeCodingConfig const vibe{.enabled = true, .naming_convention = NamingConvention::CamelCase};
    EXPECT_EQ(vibe.to_json_value().dump(),
              R"({"enabled":true,"file_tagging":true,"naming_convention":"camel_case","variable_recognition":true})");
    EXPECT_EQ(VibeCodingConfig::from_json_value(vibe.to_json_value()), vibe);

    StylesConfig const styles;
    EXPECT_EQ(StylesConfig::from_json_value(styles.to_json_value()), styles);

    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    // The entry has no heard form, so the tree has no key for it either.
    EXPECT_EQ(DictionaryEntry{.word = "a"}.to_json_value(), (Json{{"word", "a"}}));
    DictionaryEntry const heard{.word = "a", .sounds_like = "b"};
    EXPECT_EQ(DictionaryEntry::from_json_value(heard.to_json_value()), heard);
}

}
}
