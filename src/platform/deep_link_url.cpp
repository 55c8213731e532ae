/*
 * Picks deep links out of the program's arguments and masks URLs for logging, keeping parameter
 * names readable while hiding query and fragment values.
 */
#include "platform/deep_link_url.h"

#include <algorithm>

namespace parlavo::platform {

namespace {

constexpr std::string_view mask = "***";

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// "a=1&b&c=" -> "a=***&***&c=": an empty value shows as empty, since it hides nothing.
std::string mask_values(std::string_view items)
{
    std::string masked;
    while (true) {
        auto const end = items.find('&');
        auto const item = items.substr(0, end);
        if (auto const equals = item.find('='); equals != std::string_view::npos) {
            // The first '=' splits the item, so "a=b=c" becomes "a=***".
            masked += item.substr(0, equals + 1);
            if (equals + 1 < item.size())
                masked += mask;
        } else if (!item.empty()) {
            // A bare item may itself be the value, so it is masked whole.
            masked += mask;
        }
        if (end == std::string_view::npos)
            return masked;
        masked += '&';
        items.remove_prefix(end + 1);
    }
}

}

bool is_deep_link_url(std::string_view text)
{
    // The size check keeps both the ':' lookup and the comparison below within the text.
    if (text.size() <= deep_link_scheme.size() || text[deep_link_scheme.size()] != ':')
        return false;
    // Only the given text is lowered, so deep_link_scheme must be lower case itself.
    return std::equal(deep_link_scheme.begin(), deep_link_scheme.end(), text.begin(),
                      [](char wanted, char given) { return wanted == lower_ascii(given); });
}

std::vector<std::string> deep_link_urls_from_args(std::span<char const* const> args)
{
    std::vector<std::string> urls;
    // Starts at 1 because args[0] is conventionally the program's name.
    for (std::size_t i = 1; i < args.size(); ++i)
        if (args[i] != nullptr && is_deep_link_url(args[i]))
            urls.emplace_back(args[i]);
    return urls;
}

std::string mask_url_for_log(std::string_view url)
{
    // The fragment is cut off first, because a '?' after '#' belongs to it: "#a?b=1" becomes
    // "#a?b=***".
    auto const fragment_at = url.find('#');
    auto const before_fragment = url.substr(0, fragment_at);
    auto const query_at = before_fragment.find('?');
    std::string masked(before_fragment.substr(0, query_at));
    if (query_at != std::string_view::npos)
        masked += "?" + mask_values(before_fragment.substr(query_at + 1));
    if (fragment_at != std::string_view::npos)
        masked += "#" + mask_values(url.substr(fragment_at + 1));
    return masked;
}

}
