/*
 * Turns the configuration's JSON text into an AppConfiguration, checking values as it reads them
 * and returning at the first failure. parse_app_configuration parses the text once, then shares
 * one Fields reader with the helpers for the policy and the plugins, while the window list is read
 * from the raw document. The version and URL checks are plain text scanners that know nothing of
 * JSON. package_info derives its record from a configuration already parsed.
 */
#include "shell/app_configuration.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include <fmt/format.h>

#include "shell/detail/json_fields.h"
#include "shell/detail/window_entry.h"

namespace parlavo::shell {

namespace {

// Reported by package_info for every configuration; it does not follow productName.
constexpr std::string_view package_name = "parlavo";

bool is_alphanumeric_or_hyphen(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// An empty part is not a number, which is what makes "1..2" fail in is_semantic_version. No value
// is computed, so a long run of digits cannot overflow.
bool is_number(std::string_view part)
{
    return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Dot-separated identifiers of a pre-release (`numeric_without_leading_zero`) or build part.
bool are_identifiers(std::string_view text, bool numeric_without_leading_zero)
{
    std::size_t pos = 0;
    while (true) {
        // find gives npos when no dot is left, and min turns that into the text's size, so the
        // last part needs no special case. "rc.1" yields [0, 2) and then, from pos 3, [3, 4).
        auto const end = std::min(text.find('.', pos), text.size());
        auto const part = text.substr(pos, end - pos);
        // The empty check refuses an empty text, a leading or trailing dot and two dots in a row:
        // "rc." starts its second round at pos 3, the text's size, and finds an empty part.
        if (part.empty() || !std::all_of(part.begin(), part.end(), is_alphanumeric_or_hyphen))
            return false;
        // Pre-release "rc.01" is refused, while "rc.0" and "rc.0a" pass because a lone zero and a
        // part with a letter are exempt. Build parts skip this test, so "+001" is accepted.
        if (numeric_without_leading_zero && is_number(part) && part.size() > 1 && part[0] == '0')
            return false;
        if (end == text.size())
            return true;
        pos = end + 1;
    }
}

// Whether `url` is an absolute http(s) URL with a host, an optional port of 1 to 65535 and
// an optional path.
bool is_http_url(std::string_view url)
{
    std::size_t rest = 0;
    if (url.starts_with("http://"))
        rest = 7;
    else if (url.starts_with("https://"))
        rest = 8;
    else
        return false;
    auto const authority_end = std::min(url.find_first_of("/?#", rest), url.size());
    auto const authority = url.substr(rest, authority_end - rest);
    std::string_view host = authority;
    std::optional<std::string_view> port_text;
    // A bracketed IPv6 host holds colons of its own, so the port is looked for only after the
    // closing bracket: "[::1]:8080" gives the host "[::1]" and the port text "8080".
    if (authority.starts_with('[')) {
        auto const close = authority.find(']');
        if (close == std::string_view::npos)
            return false;
        host = authority.substr(0, close + 1);
        auto const after = authority.substr(close + 1);
        if (!after.empty() && after[0] != ':')
            return false;
        if (!after.empty())
            port_text = after.substr(1);
    } else if (auto const colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port_text = authority.substr(colon + 1);
    }
    if (host.empty() || host.find_first_of(" @") != std::string_view::npos)
        return false;
    // from_chars stops at the first non-digit without an error, so the end must be compared too:
    // "80a" reads as 80 and is refused only by that. A colon with nothing after it leaves an empty
    // port text, which is an error, unlike no colon at all.
    if (port_text) {
        unsigned port = 0;
        auto const [end, error] = std::from_chars(port_text->data(), port_text->data() + port_text->size(), port);
        if (error != std::errc() || end != port_text->data() + port_text->size() || port == 0 || port > 65535)
            return false;
    }
    // Looks at the whole URL, because the checks above never see the path or the query.
    return url.find_first_of(" \t\r\n") == std::string_view::npos;
}

// Joins the listed directives into one policy string: "default-src 'self'" and "img-src data:"
// become "default-src 'self'; img-src data:". An empty list gives an empty policy.
Result<std::string> content_security_policy(detail::Fields const& fields)
{
    ASSIGN_OR_RETURN(auto const security, fields.object("security"));
    RETURN_IF_ERROR(security.only({"csp"}));
    ASSIGN_OR_RETURN(auto const directives, security.texts("csp"));
    std::string policy;
    for (auto const& directive : directives) {
        // A semicolon inside an entry would turn it into two directives once joined.
        if (directive.empty() || directive.find(';') != std::string::npos)
            return make_error(AppError::config(
                fmt::format("configuration: the policy directive \"{}\" must be one directive, not empty", directive)));
        // The policy is empty only before the first directive, since empty directives are refused
        // above; that keeps a separator from leading the text.
        if (!policy.empty())
            policy += "; ";
        policy += directive;
    }
    return policy;
}

// Writes straight into `config`, so a failure can leave it partly filled; parse_app_configuration
// then returns the error and drops it.
Result<void> read_plugins(detail::Fields const& fields, AppConfiguration& config)
{
    ASSIGN_OR_RETURN(auto const plugins, fields.object("plugins"));
    RETURN_IF_ERROR(plugins.only({"updater", "deep-link"}));

    ASSIGN_OR_RETURN(auto const updater, plugins.object("updater"));
    RETURN_IF_ERROR(updater.only({"endpoints", "pubkey", "windows"}));
    ASSIGN_OR_RETURN(config.updater.endpoints, updater.texts("endpoints"));
    for (auto const& endpoint : config.updater.endpoints) {
        if (!is_http_url(endpoint))
            return make_error(AppError::config(
                fmt::format("configuration: the updater endpoint \"{}\" is not an http(s) URL", endpoint)));
    }
    ASSIGN_OR_RETURN(config.updater.pubkey, updater.text("pubkey"));
    ASSIGN_OR_RETURN(auto const updater_windows, updater.object("windows"));
    RETURN_IF_ERROR(updater_windows.only({"installMode"}));
    ASSIGN_OR_RETURN(config.updater.windows_install_mode, updater_windows.text("installMode"));

    ASSIGN_OR_RETURN(auto const deep_link, plugins.object("deep-link"));
    RETURN_IF_ERROR(deep_link.only({"desktop"}));
    ASSIGN_OR_RETURN(auto const desktop, deep_link.object("desktop"));
    RETURN_IF_ERROR(desktop.only({"schemes"}));
    ASSIGN_OR_RETURN(config.deep_link_schemes, desktop.texts("schemes"));
    return {};
}

Result<std::vector<WindowSpec>> read_windows(nlohmann::json const& document)
{
    auto const list = document.find("windows");
    if (list == document.end() || !list->is_array())
        return make_error(AppError::config("configuration: \"windows\" must be a list of windows"));
    std::vector<WindowSpec> windows;
    for (auto const& entry : *list) {
        ASSIGN_OR_RETURN(auto window, detail::parse_window_entry(entry));
        // Of two equal labels the second one fails. CapabilitySet::admits knows a window only by
        // its label, so windows sharing one could not be told apart there.
        bool const repeated =
            std::any_of(windows.begin(), windows.end(), [&](WindowSpec const& w) { return w.label == window.label; });
        if (repeated)
            return make_error(
                AppError::config(fmt::format("configuration: two windows are labelled {}", window.label)));
        windows.push_back(std::move(window));
    }
    return windows;
}

}

// Works from the back: cuts off the build part, then the pre-release, and requires what remains to
// be three numbers.
bool is_semantic_version(std::string_view text)
{
    // The plus has to be handled before the hyphen, because build identifiers may hold hyphens: in
    // "1.0.0+a-b", cutting at the hyphen first would leave "1.0.0+a" as the numbers.
    auto const plus = text.find('+');
    if (plus != std::string_view::npos) {
        if (!are_identifiers(text.substr(plus + 1), false))
            return false;
        text = text.substr(0, plus);
    }
    // Only the first hyphen separates; later ones belong to the pre-release, so "1.0.0-a-b" has
    // the pre-release "a-b".
    auto const hyphen = text.find('-');
    if (hyphen != std::string_view::npos) {
        if (!are_identifiers(text.substr(hyphen + 1), true))
            return false;
        text = text.substr(0, hyphen);
    }
    int parts = 0;
    std::size_t pos = 0;
    while (true) {
        auto const end = std::min(text.find('.', pos), text.size());
        auto const part = text.substr(pos, end - pos);
        if (!is_number(part) || (part.size() > 1 && part[0] == '0'))
            return false;
        ++parts;
        if (end == text.size())
            break;
        pos = end + 1;
    }
    return parts == 3;
}

Result<AppConfiguration> parse_app_configuration(std::string_view json_text)
{
    ASSIGN_OR_RETURN(auto const document, detail::parse_object(json_text, "configuration"));
    detail::Fields const fields(document, "configuration");
    RETURN_IF_ERROR(fields.only({"productName", "version", "identifier", "devUrl", "frontendDist", "globalApi",
                                 "windows", "security", "bundleIcons", "plugins"}));

    AppConfiguration config;
    ASSIGN_OR_RETURN(config.product_name, fields.text("productName"));
    ASSIGN_OR_RETURN(config.version, fields.text("version"));
    if (!is_semantic_version(config.version))
        return make_error(AppError::config(fmt::format(
            "configuration: version \"{}\" is not a semantic version (major.minor.patch)", config.version)));
    ASSIGN_OR_RETURN(config.identifier, fields.text("identifier"));
    if (config.identifier.empty())
        return make_error(AppError::config("configuration: \"identifier\" must not be empty"));
    ASSIGN_OR_RETURN(config.dev_url, fields.text("devUrl"));
    if (!is_http_url(config.dev_url))
        return make_error(
            AppError::config(fmt::format("configuration: devUrl \"{}\" is not an http(s) URL", config.dev_url)));
    ASSIGN_OR_RETURN(config.frontend_dist, fields.text("frontendDist"));
    ASSIGN_OR_RETURN(config.global_api, fields.flag("globalApi"));
    ASSIGN_OR_RETURN(config.windows, read_windows(document));
    ASSIGN_OR_RETURN(config.content_security_policy, content_security_policy(fields));
    ASSIGN_OR_RETURN(config.bundle_icons, fields.texts("bundleIcons"));
    RETURN_IF_ERROR(read_plugins(fields, config));
    return config;
}

// Copies the two strings, so the result stays valid after `config` is moved from or destroyed.
PackageInfo package_info(AppConfiguration const& config)
{
    return {
        .name = config.product_name,
        .version = config.version,
        .authors = "",
        .description = "",
        .package_name = std::string(package_name),
    };
}

}
