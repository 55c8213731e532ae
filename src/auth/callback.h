#pragma once

#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "auth/hosted_auth.h"
#include "core/result.h"

namespace parlavo::core {
class EventSink;
class WindowLookup;
}

// The end of a browser sign-in: the deep link "parlavo://auth/callback" with the outcome in
// its query string, either an error, a PKCE code to exchange for tokens, or the token pair
// itself. The shell's deep-link listener hands each such URL to `handle_auth_callback` and
// logs a returned error as "Auth callback error: {}".
//
// The handler acts only on a callback this process is waiting for (CallbackGate): an
// unexpected one is logged without its parameters and dropped, so that no page or program
// can sign the user into another account or send them errors. A callback that carries no
// error, code or access token is refused before the gate, so it leaves a pending sign-in
// waiting for the callback that completes it. Scheme, host and path must be exactly
// "parlavo", "auth" and "/callback". Tokens, codes and other parameter values are never
// logged.
//
// Tokens go to AuthManager::activate_tokens in a task of their own; failures reach the main
// window as "auth-error", and the main window is brought forward when the sign-in is over,
// unless a dictation is in progress.
namespace parlavo::auth {

class AuthManager;
class CallbackGate;

// What the callback reaches; the referenced objects live until exit.
struct CallbackLinks {
    AuthManager& auth;
    HostedAuth hosted_auth;
    CallbackGate& gate;
    core::EventSink& events;
    core::WindowLookup& windows;
    // Where the tasks run (the runtime).
    boost::asio::any_io_executor executor;
};

// Runs on the thread that delivers the deep link, never waits for the network, and starts
// at most one task. Errors are `AppError::Config` values for the listener to log.
Result<void> handle_auth_callback(CallbackLinks const& links, std::string_view url);

// The two tasks the handler starts; each ends by bringing the main window forward.
boost::asio::awaitable<void> complete_token_callback(CallbackLinks links, std::string access_token,
                                                     std::string refresh_token);
boost::asio::awaitable<void> exchange_pkce_code(CallbackLinks links, std::string code, std::string verifier);

}
