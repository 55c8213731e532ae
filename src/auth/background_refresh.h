#pragma once

#include <boost/asio/awaitable.hpp>

#include "auth/hosted_auth.h"
#include "auth/timings.h"

namespace parlavo::runtime {
class Clock;
}

namespace parlavo::core {
class EventSink;
}

// Keeps the signed-in user's access token fresh without the user's help. Once a minute it
// looks at the token's expiry and, when it is close, exchanges the refresh token for a new
// pair (up to five attempts with growing pauses) and hands the pair to the account manager
// quietly. Failing cycles in a row warn the main window ("session-warning"); a refresh token
// the service rejects, or failures that go on until the access token is about to run out,
// sign the user out ("session-expired") and end the task for the rest of the process.
// Events are skipped, not deferred, while a dictation is in progress.
//
// Start-up spawns it once on the runtime thread after the network monitor; `links` holds
// references to objects that live until exit.
namespace parlavo::auth {

class AuthManager;

struct BackgroundRefreshLinks {
    AuthManager& auth;
    HostedAuth hosted_auth;
    core::EventSink& events;
    runtime::Clock& clock;
    auth::Timings timings;
};

boost::asio::awaitable<void> run_background_token_refresh(BackgroundRefreshLinks links);

}
