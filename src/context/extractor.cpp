/*
 * Turns a focused field's text into a short, cleaned excerpt. The caret, counted in UTF-16 units,
 * becomes a byte offset, and the window grows from it to whole lines on both sides; a field
 * without a caret is used whole. The window then loses noise lines and surplus blank lines, is
 * trimmed, and is refused when too short or cut when too long. Sizes are in bytes unless a name
 * says characters.
 */
#include "context/extractor.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "text/characters.h"
#include "text/lines.h"
#include "text/words.h"

namespace parlavo::context {
namespace {

constexpr std::size_t bytes_around_caret = 1000;
constexpr std::size_t max_line_bytes = 500;
// A line of at least this many bytes is judged by how much of it is not plain ASCII text.
constexpr std::size_t min_judged_line_bytes = 11;
constexpr double max_unusual_share = 0.3;
constexpr std::size_t max_blank_run = 2;
constexpr std::size_t min_window_bytes = 20;
constexpr std::size_t max_window_bytes = 2000;
constexpr std::size_t max_window_characters = 2000;
constexpr std::size_t bytes_per_token = 4;

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::size_t back_to_character_start(std::string_view text, std::size_t position)
{
    // The size check lets the end of the text through unchanged and stops the loop from reading
    // past it.
    while (position > 0 && position < text.size() && is_continuation_byte(text[position]))
        --position;
    return position;
}

// The byte offset where the first `caret` UTF-16 units of the text end; a caret inside a
// character (half of a surrogate pair) counts that character in.
std::size_t caret_byte_offset(std::string_view text, std::uint32_t caret)
{
    std::uint64_t units = 0;
    for (auto const& c : text::characters(text)) {
        if (units >= caret)
            return c.begin;
        // Code points above 0xFFFF take two UTF-16 units. With a four-byte emoji first and the
        // caret at 1, units goes from 0 to 2 and the next character's begin, 4, is returned.
        units += c.code_point > 0xFFFF ? 2 : 1;
    }
    return text.size();
}

// The whole lines within bytes_around_caret of the caret.
std::string_view window_around(std::string_view text, std::uint32_t caret)
{
    auto const c = caret_byte_offset(text, caret);
    auto const before = back_to_character_start(text, c > bytes_around_caret ? c - bytes_around_caret : 0);
    auto const line_feed_before = text.substr(0, before).rfind('\n');
    // Starting after the previous line feed widens the window to a whole line. For a caret at byte
    // 1500 the search runs back from byte 500, so the window can reach further than
    // bytes_around_caret.
    auto const start = line_feed_before == std::string_view::npos ? 0 : line_feed_before + 1;

    auto const after = back_to_character_start(text, std::min(c + bytes_around_caret, text.size()));
    auto const line_feed_after = text.find('\n', after);
    auto const end = line_feed_after == std::string_view::npos ? text.size() : line_feed_after;
    return text.substr(start, end - start);
}

bool is_plain_ascii(char32_t c)
{
    bool const printable = c >= 33 && c <= 126;
    bool const white_space = c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
    return printable || white_space;
}

bool looks_like_noise(std::string_view line)
{
    if (line.size() > max_line_bytes)
        return true;
    if (line.size() < min_judged_line_bytes)
        return false;
    auto const all = text::characters(line);
    auto const unusual =
        std::count_if(all.begin(), all.end(), [](auto const& c) { return !is_plain_ascii(c.code_point); });
    // Characters are counted but bytes divide: 12 two-byte letters give 12 / 24 = 0.5, and the
    // line is dropped.
    return static_cast<double>(unusual) / static_cast<double>(line.size()) > max_unusual_share;
}

std::string clean_lines(std::string_view window)
{
    std::string kept;
    // An empty result cannot stand for "no line yet", because the first kept line may itself be
    // blank.
    bool first = true;
    std::size_t blank_run = 0;
    auto const keep = [&](std::string_view line) {
        if (!first)
            kept += '\n';
        kept += line;
        first = false;
    };
    for (auto const line : text::split_lines(window)) {
        // A dropped line leaves blank_run as it is, so blank lines on either side of it count as
        // one run.
        if (looks_like_noise(line))
            continue;
        if (text::trim_white_space(line).empty()) {
            if (++blank_run <= max_blank_run)
                keep({});
            continue;
        }
        blank_run = 0;
        keep(line);
    }
    return kept;
}

}

std::optional<ContextWindow> extract_context_window(platform::FocusedText const& focused)
{
    std::string_view const whole = focused.text;
    auto const window = focused.caret.has_value() ? window_around(whole, *focused.caret) : whole;
    auto const cleaned = clean_lines(window);
    auto text = std::string(text::trim_white_space(cleaned));
    if (text.size() < min_window_bytes)
        return std::nullopt;
    // Text of at most 2000 bytes cannot exceed 2000 characters, so only longer text needs the cut,
    // which keeps the beginning.
    if (text.size() > max_window_bytes)
        text = std::string(text::first_characters(text, max_window_characters));
    // Taken after the cut and before the move below empties the text; 2000 ASCII characters give
    // 500.
    auto const tokens = text.size() / bytes_per_token;
    return ContextWindow{.text = std::move(text), .estimated_tokens = tokens};
}

}
