/*
 * Cuts text at its line feeds without copying; "a\n" gives one line, empty text none.
 */
#include "text/lines.h"

namespace parlavo::text {

std::vector<std::string_view> split_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto const line_feed = text.find('\n');
        auto line = text.substr(0, line_feed);
        // A last line without a line feed loses its carriage return too.
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        if (line_feed == std::string_view::npos)
            break;
        text.remove_prefix(line_feed + 1);
    }
    return lines;
}

}
