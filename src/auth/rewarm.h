#pragma once

#include <boost/asio/awaitable.hpp>

namespace parlavo::settings {
struct AppSettings;
}

// What the account side needs of the dictation pipeline when the session's tokens change:
// drop the pre-warmed speech connection and, while signed in, start warming a new one.
// The pipeline implements it; the account manager holds it by reference. Never fails: the
// implementation logs its own failures. Awaited on the runtime thread.
namespace parlavo::auth {

class Rewarmer {
public:
    virtual ~Rewarmer() = default;
    // `settings` carries the session's tokens (as the account manager hands them over).
    virtual boost::asio::awaitable<void> invalidate_and_rewarm(settings::AppSettings settings) = 0;
};

}
