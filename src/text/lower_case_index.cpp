/*
 * Searches text by its lower-case form and reports matches as byte spans of the original. The
 * constructor lower-cases one character at a time and records a pair of offsets at each boundary;
 * find searches the lowered string and maps both ends of a hit back through those pairs. Both
 * offsets grow along the list, which is what lets either be binary-searched.
 */
#include "text/lower_case_index.h"

#include <algorithm>
#include <cstdint>

#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "text/characters.h"

namespace parlavo::text {
namespace {

// No neighbours are seen here, so "ΟΣ" gives "οσ" without a final sigma; a pattern has to be
// lowered the same way to match.
void append_lower_case(std::string& out, char32_t c)
{
    UChar source[2];
    std::int32_t source_length = 0;
    U16_APPEND_UNSAFE(source, source_length, static_cast<UChar32>(c));
    UChar lowered[8];
    UErrorCode status = U_ZERO_ERROR;
    auto const length = u_strToLower(lowered, 8, source, source_length, "", &status);
    if (U_FAILURE(status)) {
        // No single character lower-cases to more than three units; keep it as it is.
        std::copy_n(source, source_length, lowered);
    }
    auto const count = U_FAILURE(status) ? source_length : length;
    for (std::int32_t i = 0; i < count;) {
        UChar32 unit = 0;
        U16_NEXT_UNSAFE(lowered, i, unit);
        std::uint8_t bytes[4];
        std::int32_t written = 0;
        U8_APPEND_UNSAFE(bytes, written, unit);
        out.append(reinterpret_cast<char const*>(bytes), static_cast<std::size_t>(written));
    }
}

}

LowerCaseIndex::LowerCaseIndex(std::string_view text)
{
    m_lowered.reserve(text.size());
    for (auto const& c : characters(text)) {
        m_boundaries.emplace_back(c.begin, m_lowered.size());
        append_lower_case(m_lowered, c.code_point);
    }
    // The closing pair lets a match end where the text ends: "İa" gives (0,0), (2,3), (3,4).
    m_boundaries.emplace_back(text.size(), m_lowered.size());
}

std::optional<std::size_t> LowerCaseIndex::original_offset(std::size_t lowered_offset) const
{
    auto const found =
        std::lower_bound(m_boundaries.begin(), m_boundaries.end(), lowered_offset,
                         [](auto const& boundary, std::size_t offset) { return boundary.second < offset; });
    if (found == m_boundaries.end() || found->second != lowered_offset)
        return std::nullopt;
    // Characters that lower-case to nothing do not exist, so a lowered offset names one
    // boundary.
    return found->first;
}

std::optional<LowerCaseIndex::Span> LowerCaseIndex::find(std::string_view lowered_pattern, std::size_t from) const
{
    // A start inside a character moves on to the next boundary; one past the end finds nothing.
    auto const start =
        std::lower_bound(m_boundaries.begin(), m_boundaries.end(), from,
                         [](auto const& boundary, std::size_t offset) { return boundary.first < offset; });
    if (start == m_boundaries.end())
        return std::nullopt;
    for (auto position = start->second;;) {
        position = m_lowered.find(lowered_pattern, position);
        if (position == std::string::npos)
            return std::nullopt;
        auto const begin = original_offset(position);
        auto const end = original_offset(position + lowered_pattern.size());
        // Searching "İ" for "i" hits lowered offset 0, but its end, offset 1, is no boundary, so
        // the hit is dropped and the search resumes one byte on.
        if (begin && end)
            return Span{*begin, *end};
        ++position;
    }
}

std::string lower_case_characters(std::string_view text) { return LowerCaseIndex(text).lowered(); }

}
