#pragma once

#include <string>

#include "core/result.h"
#include "correction/timings.h"
#include "net/http_client.h"
#include "runtime/awaitable.h"

// Asks the maker's backend to rewrite a raw transcript: one POST to "/v1/correct" with the
// system prompt built for this dictation, no retry. Any failure leaves the decision to the
// caller, which keeps the raw transcript. Awaited on the runtime by the stop of a dictation.
namespace parlavo::correction {

// What the request takes from the dictation's session, all fixed when the dictation started.
struct CorrectionRequest {
    std::string api_base;      // trailing "/" characters are removed here
    std::string access_token;  // sent as the Bearer credential, also when empty
    std::string system_prompt;
    bool code_aware = false;  // the target is a code editor and the code rules are on
};

// The client of one dictation's correction, with the request's time limit; one with default
// settings when that cannot be built.
net::HttpClient build_correction_http_client(Timings const& timings = {});

// The corrected text as the backend sent it (possibly empty), or AppError::Correction with
// "Proxy correction request failed: ...", "Failed to parse correction response: ..." or
// "Proxy correction error <status>: <body>". `client` outlives the call (the session holds it).
runtime::asio::awaitable<Result<std::string>> request_correction(net::HttpClient const& client,
                                                                 CorrectionRequest request, std::string raw_transcript);

}
