#include "settings/endpoint_rules.h"

#include "deployment/values.h"
#include "text/lower_case.h"

namespace parlavo::settings {

std::string effective_api_base_url(AppSettings const& settings)
{
    // Requests carry the user's bearer token, so a base that is not https (a typo, a plain
    // http proxy) falls back to the built-in URL rather than sending the token in the clear.
    auto const& url = settings.proxy_url;
    if (!url.empty() && !is_localhost_url(url) && text::to_lower(url).starts_with("https://"))
        return url;
    return std::string(deployment::api_base_url());
}

bool is_localhost_url(std::string_view url)
{
    auto const lower = text::to_lower(url);
    return lower.find("://localhost") != std::string::npos || lower.find("://127.0.0.1") != std::string::npos
           || lower.find("://[::1]") != std::string::npos;
}

std::string normalize_language_code(std::string_view code) { return std::string(code.substr(0, code.find('-'))); }

}
