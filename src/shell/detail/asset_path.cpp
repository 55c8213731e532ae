#include "shell/detail/asset_path.h"

#include <optional>

#include "text/characters.h"

namespace parlavo::shell::detail {

namespace {

constexpr std::string_view replacement_character_utf8 = "\xEF\xBF\xBD";
constexpr std::string_view main_page = "index.html";

std::optional<int> hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return std::nullopt;
}

std::string percent_decode(std::string_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            auto const high = hex_value(text[i + 1]);
            auto const low = hex_value(text[i + 2]);
            if (high && low) {
                bytes += static_cast<char>(*high * 16 + *low);
                i += 2;
                continue;
            }
        }
        bytes += text[i];
    }
    return bytes;
}

}

std::string percent_decode_lossy(std::string_view text)
{
    std::string const bytes = percent_decode(text);
    std::string out;
    out.reserve(bytes.size());
    for (auto const& character : text::characters(bytes)) {
        if (character.code_point == text::replacement_character)
            out += replacement_character_utf8;
        else
            out.append(bytes, character.begin, character.end - character.begin);
    }
    return out;
}

std::vector<std::string> asset_path_candidates(std::string_view request_path)
{
    if (request_path.ends_with('/'))
        request_path.remove_suffix(1);
    std::string path = percent_decode_lossy(request_path);
    if (path.empty())
        path = main_page;
    else if (path.starts_with('/'))
        path.erase(0, 1);

    return {
        "/" + path,
        "/" + path + ".html",
        "/" + path + "/index.html",
        "/" + std::string(main_page),
    };
}

}
