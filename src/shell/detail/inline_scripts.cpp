/*
 * Finds inline scripts with one forward scan instead of a full HTML parse. Each "<script" is
 * looked up without regard to case, its attributes are read up to the closing ">", and the text up
 * to the next "</script" is kept unless a "src" was seen. The results are views into the page, so
 * the caller must keep the page's text alive while using them.
 */
#include "shell/detail/inline_scripts.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace parlavo::shell::detail {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The cast to unsigned char matters: std::tolower is undefined for negative values, which bytes
// above 127 can be as plain char.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

std::size_t find_no_case(std::string_view text, std::string_view needle, std::size_t from)
{
    auto const it = std::search(text.begin() + static_cast<std::ptrdiff_t>(std::min(from, text.size())), text.end(),
                                needle.begin(), needle.end(), [](char a, char b) { return lower(a) == lower(b); });
    return it == text.end() ? std::string_view::npos : static_cast<std::size_t>(it - text.begin());
}

struct OpeningTag {
    std::size_t end = 0;  // just past its ">"
    bool has_src = false;
};

// Reads the attributes of a tag from `pos` (just after its name) to its ">", so that a "src"
// inside another attribute's value or name ("data-src") is not taken for one.
std::optional<OpeningTag> read_opening_tag(std::string_view html, std::size_t pos)
{
    OpeningTag tag;
    while (pos < html.size()) {
        char const c = html[pos];
        if (c == '>') {
            tag.end = pos + 1;
            return tag;
        }
        if (is_space(c) || c == '/') {
            ++pos;
            continue;
        }
        std::size_t const name_start = pos;
        // A stray "=" gives an empty name here without moving pos; the step over "=" further down
        // still advances, so the loop cannot stall.
        while (pos < html.size() && !is_space(html[pos]) && html[pos] != '=' && html[pos] != '>' && html[pos] != '/')
            ++pos;
        std::string_view const name = html.substr(name_start, pos - name_start);
        if (name.size() == 3 && lower(name[0]) == 's' && lower(name[1]) == 'r' && lower(name[2]) == 'c')
            tag.has_src = true;
        while (pos < html.size() && is_space(html[pos]))
            ++pos;
        if (pos >= html.size() || html[pos] != '=')
            continue;
        ++pos;
        while (pos < html.size() && is_space(html[pos]))
            ++pos;
        if (pos < html.size() && (html[pos] == '"' || html[pos] == '\'')) {
            // A quoted value runs to the next quote of the same kind, so a ">" inside it does not
            // end the tag. Without that quote the tag has no end.
            auto const close = html.find(html[pos], pos + 1);
            if (close == std::string_view::npos)
                return std::nullopt;
            pos = close + 1;
        } else {
            while (pos < html.size() && !is_space(html[pos]) && html[pos] != '>')
                ++pos;
        }
    }
    return std::nullopt;
}

}

std::vector<std::string_view> inline_scripts(std::string_view html)
{
    constexpr std::string_view open = "<script";
    constexpr std::string_view close = "</script";
    std::vector<std::string_view> scripts;
    std::size_t pos = 0;
    while ((pos = find_no_case(html, open, pos)) != std::string_view::npos) {
        std::size_t const after_name = pos + open.size();
        // "<scripts>" or "<script-x>" are other elements.
        if (after_name < html.size() && !is_space(html[after_name]) && html[after_name] != '>'
            && html[after_name] != '/') {
            pos = after_name;
            continue;
        }
        auto const tag = read_opening_tag(html, after_name);
        if (!tag)
            break;
        // The search starts behind the opening tag, so a "<script" within the script's text counts
        // as text. In "<script>a</script>" the tag ends at 8 and the closing tag starts at 9,
        // which gives "a"; the scan resumes at 17.
        auto const end = find_no_case(html, close, tag->end);
        if (end == std::string_view::npos)
            break;
        if (!tag->has_src)
            scripts.push_back(html.substr(tag->end, end - tag->end));
        pos = end + close.size();
    }
    return scripts;
}

}
