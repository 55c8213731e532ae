#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "json/error.h"
#include "json/text.h"
#include "net/http_response.h"

// The reply bodies of the maker's API that the program reads. Each is a record read from a
// JSON object (keys matched exactly, unknown keys skipped, a key given twice refused) or from
// an array holding its fields in order; a missing field or a value of another type makes
// the whole reply unreadable. Plain values; any thread.
namespace parlavo::backend {

// "/v1/credentials": the speech credential and its lifetime in seconds (only logged).
struct CredentialResponse {
    std::string stt_token;
    std::uint64_t expires_in = 0;

    static json::JsonResult<CredentialResponse> from_json_value(nlohmann::json const& value);
};

// GET "/v1/settings": the server's copy of the synchronised settings, any JSON value.
struct SettingsResponse {
    nlohmann::json settings;

    static json::JsonResult<SettingsResponse> from_json_value(nlohmann::json const& value);
};

// "/v1/auth/poll/{id}" once the browser sign-in has finished: the session's tokens.
struct PollResponse {
    std::string access_token;
    std::string refresh_token;

    static json::JsonResult<PollResponse> from_json_value(nlohmann::json const& value);
};

// The answer's body read as `Reply`. The body is parsed strictly, so that a key given twice
// fails instead of one of its values being taken silently.
template <typename Reply> json::JsonResult<Reply> read_reply(net::HttpResponse const& response)
{
    auto value = json::parse_strict(response.text());
    if (!value.has_value())
        return tl::unexpected(std::move(value).error());
    return Reply::from_json_value(*value);
}

}
