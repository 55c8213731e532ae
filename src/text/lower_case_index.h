#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Finds a pattern in a text regardless of letter case and says where it lies in the text
// as given. Lower-casing a whole text and searching that is not enough: some characters
// change length ("İ", two bytes, becomes "i̇", three), so a position found in the lower-case
// form can point at other characters of the original, or into the middle of one. Here each
// character is lower-cased on its own (full mapping, root locale) and the index remembers
// where each one came from; a match counts only when it covers whole characters.
// Immutable once built; any thread.
namespace parlavo::text {

class LowerCaseIndex {
public:
    struct Span {
        std::size_t begin = 0;  // byte offsets into the text as given
        std::size_t end = 0;
        bool operator==(Span const&) const = default;
    };

    explicit LowerCaseIndex(std::string_view text);

    // The text with every character lower-cased; what patterns are compared with.
    std::string const& lowered() const { return m_lowered; }

    // The first span at or after byte `from` of the text whose lower-case form is
    // `lowered_pattern` (itself made by lower_case_characters). An empty pattern matches
    // at `from`.
    std::optional<Span> find(std::string_view lowered_pattern, std::size_t from = 0) const;

private:
    std::optional<std::size_t> original_offset(std::size_t lowered_offset) const;

    std::string m_lowered;
    // (offset in the text, offset in m_lowered) at the start of every character and at the end.
    std::vector<std::pair<std::size_t, std::size_t>> m_boundaries;
};

// Each character of `text` lower-cased on its own, as LowerCaseIndex does.
std::string lower_case_characters(std::string_view text);

}
