#include "settings/style_catalogue.h"

#include "json/text_writer.h"

namespace parlavo::settings {
namespace {

// Writes one object's fields in the order they are added, with the separating commas.
class ObjectWriter {
public:
    explicit ObjectWriter(std::string& out)
        : m_out(out)
    {
        m_out += '{';
    }

    // Writes the key and hands back the buffer for its value.
    std::string& key(std::string_view name)
    {
        if (!m_empty)
            m_out += ',';
        m_empty = false;
        json::write_string(m_out, name);
        m_out += ':';
        return m_out;
    }

    void string(std::string_view name, std::string_view value) { json::write_string(key(name), value); }

    void close() { m_out += '}'; }

private:
    std::string& m_out;
    bool m_empty = true;
};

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
    ObjectWriter object(out);
    object.string("id", wire_name(option.id));
    object.string("name", option.name);
    object.string("description", option.description);
    object.string("example", option.example);
    object.close();
}

void write_json(std::string& out, StyleCategoryInfo const& category)
{
    ObjectWriter object(out);
    object.string("id", wire_name(category.id));
    object.string("name", category.name);
    object.string("description", category.description);
    write_array(object.key("apps"), category.apps,
                [](std::string& o, std::string const& app) { json::write_string(o, app); });
    write_array(object.key("styles"), category.styles,
                [](std::string& o, StyleOption const& style) { write_json(o, style); });
    object.close();
}

void write_json(std::string& out, std::vector<StyleCategoryInfo> const& catalogue)
{
    write_array(out, catalogue, [](std::string& o, StyleCategoryInfo const& category) { write_json(o, category); });
}

}
