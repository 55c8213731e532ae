/*
 * Turns JSON text into checked values and reports failures as results instead of exceptions. A
 * caller parses the text with parse_object, keeps the document, and wraps it in a Fields reader.
 * The typed getters share one path: value() finds the key or reports it missing, then the getter
 * checks the JSON type before converting, so a conversion never meets the wrong type.
 */
#include "shell/detail/json_fields.h"

#include <algorithm>

#include <fmt/format.h>

namespace parlavo::shell::detail {

Result<nlohmann::json> parse_object(std::string_view text, std::string_view what)
{
    // The last argument turns exceptions off: malformed text yields a discarded value, which must
    // be tested before anything else is asked of the document.
    auto document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded())
        return make_error(AppError::config(fmt::format("{}: not valid JSON", what)));
    if (!document.is_object())
        return make_error(AppError::config(fmt::format("{}: not a JSON object", what)));
    return document;
}

Fields::Fields(nlohmann::json const& object, std::string context)
    : m_object(&object)
    , m_context(std::move(context))
{
}

Result<void> Fields::only(std::initializer_list<std::string_view> known) const
{
    // Only surplus keys are caught here; a known key that is absent shows up when its getter is
    // called.
    for (auto const& [key, ignored] : m_object->items()) {
        if (std::find(known.begin(), known.end(), key) == known.end())
            return make_error(AppError::config(fmt::format("{}: unknown key \"{}\"", m_context, key)));
    }
    return {};
}

bool Fields::has(std::string_view key) const { return m_object->contains(key); }

Result<nlohmann::json const*> Fields::value(std::string_view key) const
{
    auto const it = m_object->find(key);
    if (it == m_object->end())
        return make_error(AppError::config(fmt::format("{}: \"{}\" is missing", m_context, key)));
    // The pointer leads into the caller's document and holds only while that document lives and
    // the entry stays in place.
    return &*it;
}

AppError Fields::wrong_type(std::string_view key, std::string_view expected) const
{
    return AppError::config(fmt::format("{}: \"{}\" must be {}", m_context, key, expected));
}

Result<std::string> Fields::text(std::string_view key) const
{
    ASSIGN_OR_RETURN(auto const* found, value(key));
    if (!found->is_string())
        return make_error(wrong_type(key, "text"));
    return found->get<std::string>();
}

Result<std::vector<std::string>> Fields::texts(std::string_view key) const
{
    ASSIGN_OR_RETURN(auto const* found, value(key));
    if (!found->is_array())
        return make_error(wrong_type(key, "a list of texts"));
    std::vector<std::string> out;
    // One item of another type fails the whole list, while an empty list is valid and gives an
    // empty vector.
    for (auto const& item : *found) {
        if (!item.is_string())
            return make_error(wrong_type(key, "a list of texts"));
        out.push_back(item.get<std::string>());
    }
    return out;
}

Result<bool> Fields::flag(std::string_view key) const
{
    ASSIGN_OR_RETURN(auto const* found, value(key));
    if (!found->is_boolean())
        return make_error(wrong_type(key, "true or false"));
    return found->get<bool>();
}

Result<double> Fields::number(std::string_view key) const
{
    ASSIGN_OR_RETURN(auto const* found, value(key));
    if (!found->is_number())
        return make_error(wrong_type(key, "a number"));
    // Integers pass the check as well as fractions, so 800 is read as 800.0.
    return found->get<double>();
}

Result<Fields> Fields::object(std::string_view key) const
{
    ASSIGN_OR_RETURN(auto const* found, value(key));
    if (!found->is_object())
        return make_error(wrong_type(key, "an object"));
    // The nested reader points into the same document, so it needs that document alive too, but
    // not this reader. Under the context "window main", a key "size" gives "window main size".
    return Fields(*found, fmt::format("{} {}", m_context, key));
}

}
