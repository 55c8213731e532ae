/*
 * Parses a comma-separated list of directives into a default level plus levels for single targets,
 * and answers which level applies to a target. A bare level sets the default, and `target=level`
 * covers that target and everything below it. Parsing never fails: directives it cannot read are
 * collected for the caller to report. It leaves the directives sorted longest target first, and
 * the lookup depends on that order.
 */
#include "devlog/log_filter.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace parlavo::devlog {
namespace {

std::string_view trim(std::string_view text)
{
    // std::isspace is undefined for negative values, which a plain char can hold, hence the cast.
    auto const is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    return text;
}

bool equals_ignoring_case(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

std::optional<Level> parse_level(std::string_view text)
{
    for (Level level : {Level::Off, Level::Error, Level::Warn, Level::Info, Level::Debug, Level::Trace})
        if (equals_ignoring_case(text, level_name(level)))
            return level;
    return std::nullopt;
}

// Matching on "::" boundaries keeps a directive for "commands" from catching "commands_ext".
bool covers(std::string_view directive, std::string_view target)
{
    if (!target.starts_with(directive))
        return false;
    // The directive "app::net" covers "app::net" and "app::net::tls" but not "app::network".
    return target.size() == directive.size() || target.substr(directive.size()).starts_with("::");
}

}

LogFilter::Parsed LogFilter::parse(std::string_view spec)
{
    Parsed parsed;
    LogFilter& filter = parsed.filter;
    // For "warn, app::net=debug,foo" the default becomes Warn, "app::net" gets Debug, and "foo" is
    // ignored because a bare word must be a level. Empty parts, as in "a=info,,b=warn", are
    // skipped without being reported.
    while (!spec.empty()) {
        auto const comma = spec.find(',');
        auto const directive = trim(spec.substr(0, comma));
        spec = comma == std::string_view::npos ? std::string_view{} : spec.substr(comma + 1);
        if (directive.empty())
            continue;

        auto const equals = directive.find('=');
        if (equals == std::string_view::npos) {
            // A later bare level overrides an earlier one.
            if (auto const level = parse_level(directive))
                filter.m_default = *level;
            else
                parsed.ignored.emplace_back(directive);
            continue;
        }
        auto const target = trim(directive.substr(0, equals));
        auto const level = parse_level(trim(directive.substr(equals + 1)));
        if (target.empty() || !level) {
            parsed.ignored.emplace_back(directive);
            continue;
        }
        // A target named twice takes its last level.
        auto existing = std::ranges::find(filter.m_directives, target, &Directive::target);
        if (existing != filter.m_directives.end())
            existing->level = *level;
        else
            filter.m_directives.push_back({std::string(target), *level});
    }
    // With the longest target first, the first directive that covers a target is also the most
    // specific one: "app::net=debug" is found before "app=warn".
    std::ranges::stable_sort(filter.m_directives, std::ranges::greater{},
                             [](Directive const& d) { return d.target.size(); });
    return parsed;
}

Level LogFilter::level_for(std::string_view target) const
{
    for (auto const& directive : m_directives)
        if (covers(directive.target, target))
            return directive.level;
    return m_default;
}

Level LogFilter::max_level() const
{
    // This is an upper bound over all targets, meant for a check made before the target is looked
    // at. With a default of Warn and one directive at Debug it gives Debug; anything lower would
    // cut off that directive's records.
    Level most = m_default;
    for (auto const& directive : m_directives)
        most = std::max(most, directive.level);
    return most;
}

}
