/*
 * Implements the lookups on a recorded request and the building of scripted replies. Header and
 * query lookups scan the stored text on each call and return the first match. A reply starts from
 * a factory such as text() or json() and is then refined by chained calls that change the
 * temporary and move it along; the server acts on the resulting fields later.
 */
#include "support/scripted_http_server.h"

#include <algorithm>
#include <cctype>

namespace parlavo::testing {
namespace {

bool same_name(std::string_view a, std::string_view b)
{
    // Differing lengths compare unequal. The parameters are unsigned char because std::tolower is
    // undefined for negative values, which a plain char may hold.
    return std::ranges::equal(a, b,
                              [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "a%20b+c" becomes "a b c", and "%41" becomes 4 * 16 + 1 = 65, "A". An incomplete or invalid
// escape such as "%4" or "%zz" is kept as it stands.
std::string form_decode(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0
                   && hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}

std::optional<std::string> RecordedRequest::header(std::string_view name) const
{
    for (auto const& [key, value] : headers)
        if (same_name(key, name))
            return value;
    return std::nullopt;
}

// Splits before decoding, so an encoded "%26" or "%3D" stays part of its name or value. In
// "a=1&b&a=2", "a" gives "1" and "b", having no "=", gives an empty string rather than nullopt.
std::optional<std::string> RecordedRequest::query_param(std::string_view name) const
{
    std::string_view rest = query;
    while (!rest.empty()) {
        auto const end = rest.find('&');
        auto const pair = rest.substr(0, end);
        auto const equals = pair.find('=');
        if (form_decode(pair.substr(0, equals)) == name)
            return equals == std::string_view::npos ? std::string() : form_decode(pair.substr(equals + 1));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return std::nullopt;
}

// The false turns off exceptions, so invalid text yields the discarded value.
nlohmann::json RecordedRequest::json() const { return nlohmann::json::parse(body, nullptr, false); }

ScriptedReply ScriptedReply::text(int status, std::string body)
{
    ScriptedReply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

ScriptedReply ScriptedReply::json(int status, nlohmann::json const& body)
{
    auto reply = text(status, body.dump());
    reply.headers.emplace_back("Content-Type", "application/json");
    return reply;
}

ScriptedReply ScriptedReply::never()
{
    ScriptedReply reply;
    reply.action = Action::NeverAnswer;
    return reply;
}

ScriptedReply ScriptedReply::close()
{
    ScriptedReply reply;
    reply.action = Action::Close;
    return reply;
}

ScriptedReply ScriptedReply::with_header(std::string name, std::string value) &&
{
    headers.emplace_back(std::move(name), std::move(value));
    return std::move(*this);
}

ScriptedReply ScriptedReply::after(std::chrono::milliseconds wait) &&
{
    delay = wait;
    return std::move(*this);
}

ScriptedReply ScriptedReply::when(std::function<bool()> is_ready, std::chrono::milliseconds limit) &&
{
    ready = std::move(is_ready);
    ready_limit = limit;
    return std::move(*this);
}

ScriptedReply ScriptedReply::cut_short(std::size_t sent) &&
{
    action = Action::CutShort;
    // Clamped to the body as it is now, so the server never reads past its end: 100 asked of a
    // 10-byte body gives 10.
    sent_bytes = std::min(sent, body.size());
    return std::move(*this);
}

}
