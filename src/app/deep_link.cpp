/*
 * Takes the JSON payload of a deep-link event apart, logs its URLs masked and passes the sign-in
 * callbacks on. Parsing is all or nothing: a single entry that is not a string rejects the whole
 * list, and then no link of it is handled.
 */
#include "app/deep_link.h"

#include <vector>

#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "devlog/log.h"
#include "platform/deep_link_url.h"

namespace parlavo::app {

namespace {

constexpr std::string_view deep_link_log_target = "parlavo_lib";

std::optional<std::vector<std::string>> parse_urls(std::string const& payload)
{
    // With exceptions turned off, malformed JSON gives a discarded value, which is not an array
    // and so leaves by the same exit as valid JSON of another kind.
    auto const value = nlohmann::json::parse(payload, nullptr, false);
    if (!value.is_array())
        return std::nullopt;
    std::vector<std::string> urls;
    for (auto const& item : value) {
        if (!item.is_string())
            return std::nullopt;
        urls.push_back(item.get<std::string>());
    }
    return urls;
}

}

void handle_deep_link(auth::CallbackLinks const& links, std::string const& payload)
{
    auto const urls = parse_urls(payload);
    if (!urls) {
        // Whatever it holds may carry a token: logged as masked as a URL would be.
        PLOG_INFO(deep_link_log_target, "Deep link received: {}", platform::mask_url_for_log(payload));
        return;
    }
    std::vector<std::string> masked;
    for (auto const& url : *urls)
        masked.push_back(platform::mask_url_for_log(url));
    PLOG_INFO(deep_link_log_target, "Deep link received: {}", nlohmann::json(masked).dump());

    for (auto const& url : *urls) {
        if (!url.starts_with(auth_callback_prefix))
            continue;
        // A failed callback is logged and the loop goes on, so later links still get their turn.
        if (auto handled = auth::handle_auth_callback(links, url); !handled.has_value())
            PLOG_ERROR(deep_link_log_target, "Auth callback error: {}", handled.error().to_string());
    }
}

}
