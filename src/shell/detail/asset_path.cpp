/*
 * Maps a requested path to asset table keys: one trailing slash is dropped, the rest is decoded,
 * and the candidates are built from it.
 */
#include "shell/detail/asset_path.h"

#include "text/characters.h"
#include "text/percent_decoding.h"

namespace parlavo::shell::detail {

namespace {

constexpr std::string_view replacement_character_utf8 = "\xEF\xBF\xBD";
constexpr std::string_view main_page = "index.html";

}

std::string percent_decode_lossy(std::string_view text)
{
    // All escapes are decoded before the UTF-8 check, because one character may span several, as
    // in "%C3%A9".
    std::string const bytes = text::percent_decode(text);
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

    // "/settings/" gives "/settings", "/settings.html", "/settings/index.html" and "/index.html".
    // The leading slash was removed above because each key adds its own.
    return {
        "/" + path,
        "/" + path + ".html",
        "/" + path + "/index.html",
        "/" + std::string(main_page),
    };
}

}
