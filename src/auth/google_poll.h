#pragma once

#include <functional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "auth/callback_gate.h"
#include "auth/timings.h"
#include "settings/endpoint_rules.h"

namespace parlavo::runtime {
class Clock;
}

namespace parlavo::core {
class EventSink;
class WindowLookup;
}

// Google sign-in runs in the system browser on a page of the maker's API, so the program
// learns of its outcome by asking the API: the command that opens the browser with a fresh
// poll identifier spawns `poll_google_sign_in`, which asks every `google_poll_delay` (5 s),
// at most `google_poll_attempts` (60) times, whether that sign-in has finished. A 202 answer
// means not yet; a finished sign-in brings the session's tokens, which go to
// AuthManager::activate_tokens, and the main window is brought forward unless a dictation is
// in progress. Anything else ends the poll at once (it is never retried) with "auth-error"
// {"error": "poll_timeout"} to the main window; so does running out of attempts. The user is
// then told the sign-in is over, so its callback link is no longer waited for either.
//
// One task per start of Google sign-in, on the runtime thread; nothing cancels it but the
// runtime stopping. Tokens are never logged.
namespace parlavo::auth {

class AuthManager;

// What the poll reaches; the referenced objects live until exit.
struct GooglePollLinks {
    AuthManager& auth;
    core::EventSink& events;
    core::WindowLookup& windows;
    runtime::Clock& clock;
    auth::Timings timings;
    // The browser sign-in this poll follows, which also ends with a callback link.
    CallbackGate& callback_gate;
    PendingFlow browser_sign_in;
    // The API base for the settings of the moment, worked out again on every attempt so that
    // a changed proxy takes effect at the next one.
    std::function<std::string(settings::AppSettings const&)> api_base_url = settings::effective_api_base_url;
};

boost::asio::awaitable<void> poll_google_sign_in(GooglePollLinks links, std::string poll_id);

}
