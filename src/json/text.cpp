#include "json/text.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace parlavo::json {
namespace {

using Json = nlohmann::json;

// The library's message without its "[json.exception.*] parse error at line..: " prefix
// and without the "; last read: '...'" part, which would carry a piece of the input (such
// as a token) into error texts and logs.
std::string clean_parse_message(std::string_view what)
{
    if (what.starts_with('[')) {
        if (auto const close = what.find("] "); close != std::string_view::npos)
            what.remove_prefix(close + 2);
    }
    if (what.starts_with("parse error")) {
        if (auto const colon = what.find(": "); colon != std::string_view::npos)
            what.remove_prefix(colon + 2);
    }
    std::string message(what);
    auto const last_read = message.find("; last read: '");
    if (last_read != std::string::npos) {
        auto const expected = message.rfind("; expected ");
        auto const end = expected != std::string::npos && expected > last_read ? expected : message.size();
        message.erase(last_read, end - last_read);
    }
    return message;
}

// The line and 1-based column of the last character the parser read before it stopped
// (`offset` counts the characters read, the end of input included).
Position position_at(std::string_view text, std::size_t offset)
{
    offset = std::min(offset, text.size());
    if (offset == 0)
        return Position{1, 0};
    std::size_t const last = offset - 1;
    auto const before = text.substr(0, last);
    auto const line = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')) + 1;
    auto const newline = before.rfind('\n');
    std::size_t const line_start = newline == std::string_view::npos ? 0 : newline + 1;
    return Position{line, last - line_start + 1};
}

// Builds the tree with the library's own SAX builder, records the first error, and in
// strict mode keeps the keys of each open object to find a repeated one.
class TreeBuilder {
public:
    TreeBuilder(Json& root, std::string_view text, bool strict)
        : m_builder(root, false)
        , m_text(text)
        , m_strict(strict)
    {
    }

    bool null() { return m_builder.null(); }
    bool boolean(bool value) { return m_builder.boolean(value); }
    bool number_integer(Json::number_integer_t value) { return m_builder.number_integer(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return m_builder.number_unsigned(value); }
    bool number_float(Json::number_float_t value, Json::string_t const& text)
    {
        return m_builder.number_float(value, text);
    }
    bool string(Json::string_t& value) { return m_builder.string(value); }
    bool binary(Json::binary_t& value) { return m_builder.binary(value); }
    bool start_array(std::size_t length) { return enter() && m_builder.start_array(length); }
    bool end_array()
    {
        --m_depth;
        return m_builder.end_array();
    }

    bool start_object(std::size_t length)
    {
        if (!enter())
            return false;
        if (m_strict)
            m_open_objects.emplace_back();
        return m_builder.start_object(length);
    }

    bool key(Json::string_t& name)
    {
        if (m_strict && !m_open_objects.back().insert(name).second) {
            m_error = duplicate_field(name);
            return false;
        }
        return m_builder.key(name);
    }

    bool end_object()
    {
        --m_depth;
        if (m_strict)
            m_open_objects.pop_back();
        return m_builder.end_object();
    }

    template <typename Exception> bool parse_error(std::size_t offset, std::string const&, Exception const& error)
    {
        m_error = JsonError(clean_parse_message(error.what()), position_at(m_text, offset));
        return false;
    }

    std::optional<JsonError> const& error() const { return m_error; }

private:
    // The library reports no position to these callbacks, so the error has none.
    bool enter()
    {
        if (++m_depth <= max_nesting_depth)
            return true;
        m_error = JsonError(fmt::format("nested more than {} levels deep", max_nesting_depth));
        return false;
    }

    nlohmann::detail::json_sax_dom_parser<Json> m_builder;
    std::string_view m_text;
    bool m_strict;
    std::vector<std::set<std::string>> m_open_objects;
    std::size_t m_depth = 0;
    std::optional<JsonError> m_error;
};

JsonResult<Json> parse_text(std::string_view text, bool strict)
{
    Json root;
    TreeBuilder builder(root, text, strict);
    bool const complete = Json::sax_parse(text, &builder);
    if (builder.error())
        return tl::unexpected(*builder.error());
    if (!complete)
        return tl::unexpected(JsonError("invalid JSON text"));
    return root;
}

}

JsonResult<nlohmann::json> parse(std::string_view text) { return parse_text(text, false); }

JsonResult<nlohmann::json> parse_strict(std::string_view text) { return parse_text(text, true); }

std::size_t nesting_depth(nlohmann::json const& value)
{
    std::size_t deepest = 0;
    std::vector<std::pair<Json const*, std::size_t>> pending{{&value, 0}};
    while (!pending.empty()) {
        auto const [node, above] = pending.back();
        pending.pop_back();
        if (!node->is_structured())
            continue;
        deepest = std::max(deepest, above + 1);
        for (auto const& child : *node)
            pending.emplace_back(&child, above + 1);
    }
    return deepest;
}

std::string dump(nlohmann::json const& value)
{
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}
