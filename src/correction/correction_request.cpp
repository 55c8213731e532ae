/*
 * Sends a raw transcript to the backend for correction and returns the corrected text.
 * request_correction builds the JSON body and the authorised request, awaits the client, then
 * tells three outcomes apart: no response, an error status, and a success whose body goes to
 * read_corrected_text. Failures are returned as correction errors, and the start of the message
 * shows which stage failed.
 */
#include "correction/correction_request.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "backend/endpoint.h"
#include "correction/detail/reply_text.h"
#include "json/record.h"
#include "json/text.h"

namespace parlavo::correction {
namespace {

constexpr std::string_view correct_path = "/v1/correct";

struct CorrectionResponse {
    std::string corrected_text;
};

// Maps the reply's JSON key to the struct member that read_record fills; a further reply field
// needs an entry here as well as a member.
constexpr json::Field<CorrectionResponse> response_fields[] = {
    json::field<&CorrectionResponse::corrected_text>("corrected_text"),
};
constexpr json::RecordShape<CorrectionResponse> response_shape{"CorrectionResponse", response_fields};

Result<std::string> failure(std::string message) { return make_error(AppError::correction(std::move(message))); }

// A key given twice is refused rather than one of its values taken silently.
Result<std::string> read_corrected_text(net::HttpResponse const& response)
{
    auto const parse_failure = [](std::string_view why) {
        return failure(fmt::format("Failed to parse correction response: {}", why));
    };
    // Malformed text fails here because the result is used as the user's dictation. The error path
    // in request_correction replaces it instead, as there the body is only quoted in a message.
    auto const text = detail::reply_text(response, detail::Malformed::Fail);
    if (!text.has_value())
        return parse_failure(text.error());
    auto const value = json::parse_strict(*text);
    if (!value.has_value())
        return parse_failure(value.error().text());
    auto reply = json::read_record(*value, response_shape);
    if (!reply.has_value())
        return parse_failure(reply.error().text());
    return std::move(reply->corrected_text);
}

}

net::HttpClient build_correction_http_client(Timings const& timings)
{
    return backend::client_or_default(timings.request_timeout);
}

// The request and transcript are taken by value, so the coroutine owns them while suspended. The
// client is a reference and must outlive the awaited call.
runtime::asio::awaitable<Result<std::string>> request_correction(net::HttpClient const& client,
                                                                 CorrectionRequest request, std::string raw_transcript)
{
    // Only the prompt is moved out of the request; its address and token are still needed below.
    nlohmann::json const body = {
        {"code_aware", request.code_aware},
        {"system_prompt", std::move(request.system_prompt)},
        {"text", std::move(raw_transcript)},
    };
    auto http_request = backend::bearer_request(
        net::HttpMethod::Post, backend::endpoint_url(request.api_base, correct_path), request.access_token);
    http_request.header("Content-Type", "application/json").json_body(body);

    auto const response = co_await client.send(std::move(http_request));
    if (!response.has_value())
        co_return failure(fmt::format("Proxy correction request failed: {}", response.error()));
    if (response->is_success())
        co_return read_corrected_text(*response);

    // The status says what went wrong; a body that cannot be decoded is replaced by why.
    auto const text = detail::reply_text(*response, detail::Malformed::Replace);
    co_return failure(
        fmt::format("Proxy correction error {}: {}", response->status_text(), text.has_value() ? *text : text.error()));
}

}
