#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "auth/timings.h"
#include "auth/token_pair.h"
#include "core/result.h"

// The program's client of the hosted authentication service that holds the user accounts:
// sign-in with e-mail and password, sign-up, password recovery, and the two token grants
// (refresh, PKCE code exchange). Each operation is one POST carrying the service's anonymous
// key in "apikey" (never an "Authorization" header, also while a user is signed in) on a
// client of its own with a time limit. The operations keep no state and log nothing: what
// happens to the tokens, retries and reports belong to the callers.
//
// Failures are `AppError::Config` values whose texts the web interface shows as they are:
// a message from the service itself ("error_description", else "msg") when the reply has
// one, otherwise a text naming the operation and the status ("Sign in failed (400 Bad
// Request)").
//
// A small value; copies are independent. The operations may be called from any coroutine,
// any number at once, and do not need the object to outlive them.
namespace parlavo::auth {

struct HostedAuthEndpoint {
    // An origin without a path and without a trailing "/".
    std::string base_url;
    // Sent in "apikey" and nowhere else; never logged.
    std::string anon_key;
    std::chrono::milliseconds request_timeout{30'000};

    // The service this build was made for, with the time limit of `timings`.
    static HostedAuthEndpoint from_deployment(auth::Timings const& timings);
};

class HostedAuth {
public:
    explicit HostedAuth(HostedAuthEndpoint endpoint);

    boost::asio::awaitable<Result<TokenPair>> sign_in_with_password(std::string email, std::string password) const;
    // None: the service wants the e-mail address confirmed before it signs the user in.
    // `api_base_url` is the effective API base of the caller's settings; the confirmation
    // link of the e-mail leads to its "/auth/confirm" page.
    boost::asio::awaitable<Result<std::optional<TokenPair>>> sign_up_with_password(std::string email,
                                                                                   std::string password,
                                                                                   std::string api_base_url) const;
    // The reset link of the e-mail leads to "/auth/reset" on `api_base_url`.
    boost::asio::awaitable<Result<void>> send_password_recovery(std::string email, std::string api_base_url) const;
    boost::asio::awaitable<Result<TokenPair>> refresh_session(std::string refresh_token) const;
    boost::asio::awaitable<Result<TokenPair>> exchange_code_for_tokens(std::string code, std::string verifier) const;

    HostedAuthEndpoint const& endpoint() const { return m_endpoint; }

private:
    HostedAuthEndpoint m_endpoint;
};

// "redirect_to=" and the form-encoded URL of `page` ("/auth/confirm") on `api_base_url`,
// whose trailing "/" characters are dropped first.
std::string redirect_query(std::string_view api_base_url, std::string_view page);

}
