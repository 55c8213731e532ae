#pragma once

#include <string>
#include <string_view>

#include "json/codec.h"

// Appends one JSON object as compact text to a caller's buffer, fields in the order they
// are added: the form of command replies and typed records, where declaration order
// matters (value trees would sort the keys). Used on one thread at a time.
//
//     ObjectWriter object(out);
//     object.field("entries", entries);
//     object.close();
namespace parlavo::json {

class ObjectWriter {
public:
    explicit ObjectWriter(std::string& out);

    // Appends `"name":` (after a comma when needed); the caller appends the value.
    void key(std::string_view name);

    template <Encodable T> void field(std::string_view name, T const& value)
    {
        key(name);
        Codec<T>::write(m_out, value);
    }

    void field(std::string_view name, std::string_view text)
    {
        key(name);
        write_string(m_out, text);
    }

    // Appends the closing brace; nothing may be added afterwards.
    void close();

private:
    std::string& m_out;
    bool m_first{true};
};

}
