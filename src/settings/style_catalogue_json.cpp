#include "settings/style_catalogue.h"

#include "json/text_writer.h"

namespace parlavo::settings {
namespace {

void write_key(std::string& out, std::string_view key)
{
    json::write_string(out, key);
    out += ':';
}

template<typename T, typename WriteElement>
void write_array(std::string& out, std::vector<T> const& elements, WriteElement write_element)
{
    out += '[';
    for (std::size_t index = 0; index < elements.size(); ++index) {
        if (index > 0)
            out += ',';
        write_element(out, elements[index]);
    }
    out += ']';
}

}

void write_json(std::string& out, StyleOption const& option)
{
    out += '{';
    write_key(out, "id");
    json::write_string(out, wire_name(option.id));
    out += ',';
    write_key(out, "name");
    json::write_string(out, option.name);
    out += ',';
    write_key(out, "description");
    json::write_string(out, option.description);
    out += ',';
    write_key(out, "example");
    json::write_string(out, option.example);
    out += '}';
}

void write_json(std::string& out, StyleCategoryInfo const& category)
{
    out += '{';
    write_key(out, "id");
    json::write_string(out, wire_name(category.id));
    out += ',';
    write_key(out, "name");
    json::write_string(out, category.name);
    out += ',';
    write_key(out, "description");
    json::write_string(out, category.description);
    out += ',';
    write_key(out, "apps");
    write_array(out, category.apps, [](std::string& o, std::string const& app) { json::write_string(o, app); });
    out += ',';
    write_key(out, "styles");
    write_array(out, category.styles, [](std::string& o, StyleOption const& style) { write_json(o, style); });
    out += '}';
}

void write_json(std::string& out, std::vector<StyleCategoryInfo> const& catalogue)
{
    write_array(out, catalogue, [](std::string& o, StyleCategoryInfo const& category) { write_json(o, category); });
}

}
