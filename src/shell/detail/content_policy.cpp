/*
 * Adds script hashes to a content security policy by taking the text apart and writing it again.
 * The policy is split at semicolons into directives, and each directive at white space into a name
 * and its sources; the hashes go into the "script-src" list, and the directives are joined in
 * their old order. The text makes this round trip even without hashes, so spacing is normalised
 * and empty directives vanish in either case.
 */
#include "shell/detail/content_policy.h"

#include <algorithm>
#include <vector>

namespace parlavo::shell::detail {

namespace {

struct Directive {
    std::string name;
    std::vector<std::string> sources;
};

std::vector<std::string> words(std::string_view text)
{
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto const start = text.find_first_not_of(" \t\r\n\f", pos);
        if (start == std::string_view::npos)
            break;
        auto const end = std::min(text.find_first_of(" \t\r\n\f", start), text.size());
        out.emplace_back(text.substr(start, end - start));
        pos = end;
    }
    return out;
}

std::vector<Directive> parse(std::string_view policy)
{
    std::vector<Directive> directives;
    std::size_t pos = 0;
    // The bound includes the size itself, and a missing semicolon counts as the end of the text.
    // For "a;" the second round starts at 2, takes an empty piece that adds nothing, and moves pos
    // to 3, which ends the loop.
    while (pos <= policy.size()) {
        auto const end = std::min(policy.find(';', pos), policy.size());
        auto tokens = words(policy.substr(pos, end - pos));
        if (!tokens.empty()) {
            Directive directive{.name = std::move(tokens.front()), .sources = {}};
            directive.sources.assign(std::make_move_iterator(tokens.begin() + 1),
                                     std::make_move_iterator(tokens.end()));
            directives.push_back(std::move(directive));
        }
        pos = end + 1;
    }
    return directives;
}

std::string write(std::vector<Directive> const& directives)
{
    std::string out;
    for (auto const& directive : directives) {
        if (!out.empty())
            out += "; ";
        out += directive.name;
        for (auto const& source : directive.sources) {
            out += ' ';
            out += source;
        }
    }
    return out;
}

}

std::string policy_with_script_hashes(std::string_view policy, std::span<std::string const> hashes)
{
    auto directives = parse(policy);
    if (!hashes.empty()) {
        auto script = std::find_if(directives.begin(), directives.end(),
                                   [](Directive const& d) { return d.name == "script-src"; });
        if (script == directives.end()) {
            directives.push_back({.name = "script-src", .sources = {}});
            // Appending may move the vector's elements, so the iterator is taken afresh.
            script = directives.end() - 1;
        }
        auto& sources = script->sources;
        if (std::find(sources.begin(), sources.end(), "'self'") == sources.end())
            sources.insert(sources.begin(), "'self'");
        sources.insert(sources.end(), hashes.begin(), hashes.end());
    }
    return write(directives);
}

}
