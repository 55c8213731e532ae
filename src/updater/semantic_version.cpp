/*
 * Parses semantic versions and orders them by precedence. Parsing peels the text from the outside
 * in: a leading "v", then the build part, then the pre-release, until three numbers remain.
 * Comparison relies on what parsing refused, above all leading zeros, so that numeric identifiers
 * can be compared as text. Build metadata is checked for form and then dropped.
 */
#include "updater/semantic_version.h"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace parlavo::updater {
namespace {

bool is_digits(std::string_view text)
{
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view text)
{
    return !text.empty() && std::ranges::all_of(text, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

// A numeric part: digits without a leading zero ("0" itself is fine), within 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view text)
{
    // Refusing "01" gives each number a single spelling, which compare_identifiers depends on.
    if (!is_digits(text) || (text.size() > 1 && text.front() == '0'))
        return std::nullopt;
    std::uint64_t value = 0;
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A value past 64 bits, such as 18446744073709551616, is reported as out of range and refused
    // instead of wrapping.
    if (error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Keeps empty parts, so "1..2" gives "1", "" and "2", and an empty text gives one empty part;
// callers reject those. The parts are views into `text` and must not outlive it.
std::vector<std::string_view> split_dots(std::string_view text)
{
    std::vector<std::string_view> parts;
    for (;;) {
        auto const dot = text.find('.');
        parts.push_back(text.substr(0, dot));
        if (dot == std::string_view::npos)
            return parts;
        text.remove_prefix(dot + 1);
    }
}

std::strong_ordering compare_identifiers(std::string const& a, std::string const& b)
{
    bool const a_numeric = is_digits(a);
    bool const b_numeric = is_digits(b);
    // Compared by length and then as text: "9" against "10" is 1 character against 2, so 9 is
    // less, where plain text order would say the opposite.
    if (a_numeric && b_numeric) {
        // Leading zeros are refused when parsing, so the longer number is the larger.
        if (auto const by_length = a.size() <=> b.size(); by_length != 0)
            return by_length;
        return a <=> b;
    }
    // A numeric identifier ranks below one with letters or hyphens, so "2" comes before "alpha".
    if (a_numeric != b_numeric)
        return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    // Plain character order, in which capitals come first: "Beta" is less than "alpha".
    return a <=> b;
}

}

std::optional<SemanticVersion> SemanticVersion::parse(std::string_view text)
{
    if (text.starts_with('v'))
        text.remove_prefix(1);
    // The build part goes first because it may contain hyphens: in "1.0.0+a-b" the hyphen must not
    // start a pre-release.
    if (auto const plus = text.find('+'); plus != std::string_view::npos) {
        auto const build = split_dots(text.substr(plus + 1));
        if (!std::ranges::all_of(build, is_identifier))
            return std::nullopt;
        text = text.substr(0, plus);
    }
    SemanticVersion version;
    // Splits at the first hyphen, as later ones belong to the identifiers: "1.0.0-x-y" has the
    // single identifier "x-y". A bare "1.0.0-" leaves an empty part and is refused.
    if (auto const dash = text.find('-'); dash != std::string_view::npos) {
        for (auto const part : split_dots(text.substr(dash + 1))) {
            if (!is_identifier(part) || (is_digits(part) && !parse_number(part)))
                return std::nullopt;
            version.m_pre_release.emplace_back(part);
        }
        text = text.substr(0, dash);
    }
    auto const core = split_dots(text);
    if (core.size() != 3)
        return std::nullopt;
    auto const major = parse_number(core[0]);
    auto const minor = parse_number(core[1]);
    auto const patch = parse_number(core[2]);
    if (!major || !minor || !patch)
        return std::nullopt;
    version.m_major = *major;
    version.m_minor = *minor;
    version.m_patch = *patch;
    return version;
}

std::strong_ordering SemanticVersion::operator<=>(SemanticVersion const& other) const
{
    if (auto const order =
            std::tie(m_major, m_minor, m_patch) <=> std::tie(other.m_major, other.m_minor, other.m_patch);
        order != 0)
        return order;
    // A pre-release comes before the release it leads up to.
    if (m_pre_release.empty() != other.m_pre_release.empty())
        return m_pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    // The first differing identifier decides. When the shared ones are equal, the longer list is
    // the later version.
    auto const shared = std::min(m_pre_release.size(), other.m_pre_release.size());
    for (std::size_t i = 0; i < shared; ++i) {
        if (auto const order = compare_identifiers(m_pre_release[i], other.m_pre_release[i]); order != 0)
            return order;
    }
    return m_pre_release.size() <=> other.m_pre_release.size();
}

}
