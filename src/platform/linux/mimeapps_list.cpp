/*
 * Rebuilds the text line by line, replacing the first matching entry in a default section and
 * dropping later ones. While copying, it notes where the first such section ends, so that an entry
 * not found on the way can be inserted there afterwards, or a new section appended.
 */
#include "platform/linux/mimeapps_list.h"

#include <optional>
#include <vector>

namespace parlavo::platform::linux {

namespace {

constexpr std::string_view default_section = "[Default Applications]";

// Stripping "\r" as well lets headers and keys match in files with Windows line endings.
std::string_view trimmed(std::string_view text)
{
    auto const first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// A final newline adds no empty line: "a\nb\n" and "a\nb" both give "a" and "b". The views point
// into `text`, which must outlive them.
std::vector<std::string_view> split_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto const end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

bool is_entry_for(std::string_view line, std::string_view key)
{
    auto const text = trimmed(line);
    if (text.starts_with('#'))
        return false;
    auto const equals = text.find('=');
    return equals != std::string_view::npos && trimmed(text.substr(0, equals)) == key;
}

}

std::string with_default_application(std::string_view contents, std::string_view mime_type, std::string_view desktop_id)
{
    std::string const entry = std::string(mime_type) + "=" + std::string(desktop_id);
    std::vector<std::string> lines;
    bool in_default = false;
    bool written = false;
    // Where the first [Default Applications] section ends, before its trailing blank lines.
    std::optional<std::size_t> section_end;
    // Runs at each section header and once after the last line, but only the first default section
    // sets `section_end`. The backward search cannot run past the start, because it stops at the
    // section's own header at the latest.
    auto close_section = [&] {
        if (!in_default || section_end)
            return;
        std::size_t end = lines.size();
        while (trimmed(lines[end - 1]).empty())
            --end;
        section_end = end;
    };

    for (auto const line : split_lines(contents)) {
        auto const text = trimmed(line);
        if (text.starts_with('[')) {
            close_section();
            // A repeated default section counts too, so duplicates of the entry in it are dropped
            // as well.
            in_default = text == default_section;
        } else if (in_default && is_entry_for(line, mime_type)) {
            if (!written)
                lines.push_back(entry);
            written = true;
            continue;
        }
        lines.emplace_back(line);
    }
    close_section();

    if (!written && section_end) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*section_end), entry);
    } else if (!written) {
        // Puts one blank line before the new section, unless the text is empty or already ends
        // with one.
        if (!lines.empty() && !trimmed(lines.back()).empty())
            lines.emplace_back();
        lines.emplace_back(default_section);
        lines.push_back(entry);
    }

    // Each line gets a newline, so a last line that had none gains it.
    std::string result;
    for (auto const& line : lines)
        result += line + "\n";
    return result;
}

}
