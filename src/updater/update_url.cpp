/*
 * Decides whether an address may be fetched: https with a host, or http to a loopback host when
 * the caller allows it. The scheme is compared without regard to case.
 */
#include "updater/update_url.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "net/detail/websocket_url.h"

namespace parlavo::updater {
namespace {

std::string lower(std::string_view text)
{
    std::string out(text);
    // Takes unsigned char because std::tolower is undefined for negative values.
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The host of "scheme://[user@]host[:port]/...", without the brackets of an IPv6 literal.
std::string_view host_of(std::string_view rest)
{
    auto authority = rest.substr(0, rest.find_first_of("/?#"));
    if (auto const at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    // "[::1]:8080" has its "]" at 4, so 3 characters from 1 give "::1".
    if (authority.starts_with('['))
        return authority.substr(1, authority.find(']') - 1);
    return authority.substr(0, authority.find(':'));
}

}

Result<void> check_update_url(std::string_view url, std::string_view what, LoopbackHttp loopback)
{
    auto const scheme_end = url.find("://");
    // Without "://" the scheme stays empty, so neither branch below computes an offset from npos.
    auto const scheme = scheme_end == std::string_view::npos ? std::string() : lower(url.substr(0, scheme_end));
    if (scheme == "https" && !host_of(url.substr(scheme_end + 3)).empty())
        return {};
    if (scheme == "http" && loopback == LoopbackHttp::AllowForTesting
        && net::detail::is_loopback_host(host_of(url.substr(scheme_end + 3))))
        return {};
    return make_error(core::OtherError{fmt::format("{} \"{}\" is not an https URL", what, url), {}});
}

}
