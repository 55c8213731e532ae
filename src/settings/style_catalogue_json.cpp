/*
 * Writes the style catalogue as JSON text appended to the caller's string. The array overload
 * hands the list to the generic writer, which reaches each category through its Codec, and a
 * category's "styles" field reaches the options the same way. The codecs just forward to the
 * write_json overloads, so the key order is set in one place per record.
 */
#include "settings/style_catalogue.h"

#include "json/codec.h"
#include "json/object_writer.h"

// The catalogue is only ever written, so its records get a write-only codec rather than
// the full record interface (a reader would be dead code).
namespace parlavo::json {

// Both specialisations must stand before the functions below, whose use of the generic writer for
// these types would otherwise instantiate the primary template first.
template <> struct Codec<settings::StyleOption> {
    static void write(std::string& out, settings::StyleOption const& value) { settings::write_json(out, value); }
};

template <> struct Codec<settings::StyleCategoryInfo> {
    static void write(std::string& out, settings::StyleCategoryInfo const& value) { settings::write_json(out, value); }
};

}

namespace parlavo::settings {

void write_json(std::string& out, StyleOption const& option)
{
    json::ObjectWriter object(out);
    object.field("id", wire_name(option.id));
    object.field("name", option.name);
    object.field("description", option.description);
    object.field("example", option.example);
    object.close();
}

void write_json(std::string& out, StyleCategoryInfo const& category)
{
    json::ObjectWriter object(out);
    object.field("id", wire_name(category.id));
    object.field("name", category.name);
    object.field("description", category.description);
    object.field("apps", category.apps);
    object.field("styles", category.styles);
    // Closed after the last field, since the nested lists are written into the same string as they
    // are reached.
    object.close();
}

void write_json(std::string& out, std::vector<StyleCategoryInfo> const& catalogue)
{
    json::write_value(out, catalogue);
}

}
