/*
 * Ties the small settings records to JSON through constant field tables. A table pairs struct
 * members with their keys and says which may be missing; a shape joins the table to the record's
 * name, and the macro near the end turns that shape into the record's three JSON operations.
 * Reading and both ways of writing therefore share one description and cannot drift apart. A
 * member added to a struct but not to its table still compiles and still counts in the defaulted
 * comparison, but is neither read nor written.
 */
#include "settings/records.h"

#include "json/record.h"

namespace parlavo::settings {
namespace {

using json::field;
using json::Presence;

// No Presence is given, which makes both keys required: a selection without its category or its
// style is an error rather than a silent default.
constexpr json::Field<StyleSelection> style_selection_fields[] = {
    field<&StyleSelection::category>("category"),
    field<&StyleSelection::selected_style>("selected_style"),
};
constexpr json::RecordShape<StyleSelection> style_selection_shape{"StyleSelection", style_selection_fields};

// Required as well, so a missing list is a read error and does not turn into the six default
// selections.
constexpr json::Field<StylesConfig> styles_config_fields[] = {
    field<&StylesConfig::selections>("selections"),
};
constexpr json::RecordShape<StylesConfig> styles_config_shape{"StylesConfig", styles_config_fields};

// Switches may be missing, so a record stored before one of them existed still reads. The
// fallbacks are the struct's initialisers, which differ per switch: show_bar is on, show_in_dock
// is off.
constexpr json::Field<SystemSettings> system_settings_fields[] = {
    field<&SystemSettings::launch_at_login>("launch_at_login", Presence::Defaulted),
    field<&SystemSettings::show_bar>("show_bar", Presence::Defaulted),
    field<&SystemSettings::show_in_dock>("show_in_dock", Presence::Defaulted),
    field<&SystemSettings::sound_effects>("sound_effects", Presence::Defaulted),
    field<&SystemSettings::mute_music>("mute_music", Presence::Defaulted),
};
constexpr json::RecordShape<SystemSettings> system_settings_shape{"SystemSettings", system_settings_fields};

constexpr json::Field<VibeCodingConfig> vibe_coding_fields[] = {
    field<&VibeCodingConfig::enabled>("enabled", Presence::Defaulted),
    field<&VibeCodingConfig::variable_recognition>("variable_recognition", Presence::Defaulted),
    field<&VibeCodingConfig::file_tagging>("file_tagging", Presence::Defaulted),
    field<&VibeCodingConfig::naming_convention>("naming_convention", Presence::Defaulted),
};
constexpr json::RecordShape<VibeCodingConfig> vibe_coding_shape{"VibeCodingConfig", vibe_coding_fields};

// An entry without "sounds_like" reads as nullopt, and Omit keeps the key out when writing, so {
// "word": "x" } comes back in the same form instead of gaining a null.
constexpr json::Field<DictionaryEntry> dictionary_entry_fields[] = {
    field<&DictionaryEntry::word>("word"),
    field<&DictionaryEntry::sounds_like>("sounds_like", Presence::Defaulted, json::WhenAbsent::Omit),
};
constexpr json::RecordShape<DictionaryEntry> dictionary_entry_shape{"DictionaryEntry", dictionary_entry_fields};

}

std::vector<StyleSelection> default_style_selections()
{
    // This list is also the initialiser of StylesConfig::selections, so changing a row changes
    // what a fresh configuration holds. It differs from StyleSelection{}, which pairs personal
    // messages with Formal.
    return {
        {AppCategory::PersonalMessages, StylePreset::Casual},
        {AppCategory::WorkMessages, StylePreset::Formal},
        {AppCategory::Email, StylePreset::Formal},
        {AppCategory::CodeEditor, StylePreset::Formal},
        {AppCategory::AiChat, StylePreset::Formal},
        {AppCategory::Other, StylePreset::Formal},
    };
}

// Each record's three operations are the shared record rules over its field table.
#define PARLAVO_RECORD_JSON(Record, shape)                                                                             \
    json::JsonResult<Record> Record::from_json_value(nlohmann::json const& value)                                      \
    {                                                                                                                  \
        return json::read_record(value, shape);                                                                        \
    }                                                                                                                  \
    nlohmann::json Record::to_json_value() const { return json::record_to_value(*this, shape); }                       \
    void Record::write_json(std::string& out) const { json::write_record(out, *this, shape); }

// These lines stand outside the unnamed namespace because member functions must be defined in a
// namespace that encloses their class. A new record needs a table, a shape and a line here.
PARLAVO_RECORD_JSON(StyleSelection, style_selection_shape)
PARLAVO_RECORD_JSON(StylesConfig, styles_config_shape)
PARLAVO_RECORD_JSON(SystemSettings, system_settings_shape)
PARLAVO_RECORD_JSON(VibeCodingConfig, vibe_coding_shape)
PARLAVO_RECORD_JSON(DictionaryEntry, dictionary_entry_shape)

#undef PARLAVO_RECORD_JSON

}
