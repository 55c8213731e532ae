/*
 * Turns an HTTP answer's raw bytes into UTF-8 in three steps: settle the charset, open an ICU
 * converter for it, then decode to UTF-16 and write that out as UTF-8. The charset comes from a
 * byte-order mark if the body starts with one, since it describes the bytes themselves, and
 * otherwise from the Content-Type header. The label arrives from outside, so it is checked before
 * ICU sees its name. Failures are returned as text for the caller to put in its own message.
 */
#include "correction/detail/reply_text.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include <fmt/format.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/unistr.h>

#include "net/http_request.h"

namespace parlavo::correction::detail {
namespace {

constexpr std::string_view default_charset = "UTF-8";
// Longer than any registered charset name; a longer label is not one.
constexpr std::size_t max_charset_length = 40;

// `bytes` is a view into the response's body with any byte-order mark cut off, so the response
// must outlive this value.
struct Encoded {
    std::string charset;
    std::string_view bytes;
};

std::string_view trim_blanks(std::string_view text)
{
    auto const first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    auto const last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The value of the "charset" parameter of a Content-Type value, unquoted; none without one.
std::optional<std::string> charset_parameter(std::string_view content_type)
{
    // Without a ';' the find gives npos, which min() turns into the size, leaving nothing to loop
    // over. From here on the rest is either empty or starts with ';', which is what lets each
    // round drop one character. For `text/plain; Charset="utf-8"` the first round sees
    // `Charset="utf-8"` and returns `utf-8`.
    auto parameters = content_type.substr(std::min(content_type.find(';'), content_type.size()));
    while (!parameters.empty()) {
        parameters.remove_prefix(1);  // the ';'
        auto const end = std::min(parameters.find(';'), parameters.size());
        auto const parameter = trim_blanks(parameters.substr(0, end));
        parameters.remove_prefix(end);
        auto const equals = parameter.find('=');
        if (equals == std::string_view::npos)
            continue;
        if (!net::header_name_equals(trim_blanks(parameter.substr(0, equals)), "charset"))
            continue;
        auto value = trim_blanks(parameter.substr(equals + 1));
        // The size check keeps a lone quote character from counting as both the opening and the
        // closing one.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        return std::string(value);
    }
    return std::nullopt;
}

Encoded identify(net::HttpResponse const& response)
{
    std::string_view const body = response.text();
    // The marks are stripped because they are not part of the text: left in, they would decode to
    // U+FEFF at its start. The UTF-16 names carry the byte order explicitly, as the mark that told
    // it is gone.
    if (body.starts_with("\xEF\xBB\xBF"))
        return {"UTF-8", body.substr(3)};
    if (body.starts_with("\xFF\xFE"))
        return {"UTF-16LE", body.substr(2)};
    if (body.starts_with("\xFE\xFF"))
        return {"UTF-16BE", body.substr(2)};
    auto const content_type = response.header("Content-Type");
    auto charset = content_type.has_value() ? charset_parameter(*content_type) : std::nullopt;
    // An empty value, as in `charset=""`, counts as no declaration and also falls back to UTF-8.
    if (!charset.has_value() || charset->empty())
        return {std::string(default_charset), body};
    return {std::move(*charset), body};
}

// Charset names are letters, digits and a few marks; anything else (a path, a converter
// option after a comma) is not handed to ICU.
bool is_charset_label(std::string_view label)
{
    return label.size() <= max_charset_length && std::all_of(label.begin(), label.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                      || std::string_view("-_.:+").find(c) != std::string_view::npos;
           });
}

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};

}

tl::expected<std::string, std::string> reply_text(net::HttpResponse const& response, Malformed malformed)
{
    auto const encoded = identify(response);
    auto const unknown = [&] { return tl::unexpected(fmt::format("unsupported charset \"{}\"", encoded.charset)); };
    if (!is_charset_label(encoded.charset))
        return unknown();
    // ICU calls share this status and do nothing once it holds a failure. Warnings are not
    // failures for U_FAILURE, so a converter opened with one is still used.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(encoded.charset.c_str(), &status));
    if (U_FAILURE(status) || !converter)
        return unknown();
    // ICU's default callback substitutes U+FFFD for malformed input, which is just what Replace
    // asks for; only Fail needs another callback, one that stops and sets the status.
    if (malformed == Malformed::Fail) {
        ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
        if (U_FAILURE(status))
            return unknown();
    }
    icu::UnicodeString const decoded(encoded.bytes.data(), static_cast<std::int32_t>(encoded.bytes.size()),
                                     converter.get(), status);
    if (U_FAILURE(status))
        return tl::unexpected(fmt::format("the body is not valid {} text", encoded.charset));
    std::string text;
    decoded.toUTF8String(text);
    return text;
}

}
