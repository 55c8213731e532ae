#pragma once

#include <boost/asio/awaitable.hpp>

// What the account manager needs of the speech credential cache: dropping the cached
// credential when the session's tokens change hands (sign-out, quiet refresh). The cache
// implements it; tests pass a recorder. Never fails. Awaited on the runtime thread; the
// cache takes its own lock.
namespace parlavo::auth {

class CredentialCache {
public:
    virtual ~CredentialCache() = default;
    virtual boost::asio::awaitable<void> invalidate() = 0;
};

}
