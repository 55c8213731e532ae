#pragma once

#include <string>

#include <libsecret/secret.h>

#include "core/data_dir.h"
#include "platform/token_store.h"

// The token pair in the Secret Service (the desktop keyring) through libsecret. Both tokens
// travel in one secret, a JSON object text, so that a pair is written or replaced whole
// and an empty pair (signed out) differs from no entry. There is no plain-text fallback:
// when the keyring cannot be reached, reads and writes fail.
//
// Calls block on the session bus; any thread may make them (libsecret runs its own loop
// for synchronous calls). Held by the application handle for the life of the process.
namespace parlavo::platform::linux {

class SecretTokenStore final : public platform::TokenStore {
public:
    // The entry is found by the application identifier; tests pass one of their own so that
    // they never touch the user's real entry.
    explicit SecretTokenStore(std::string application_id = std::string(core::app_identifier));

    Result<std::optional<platform::TokenPair>> read() override;
    Result<void> write(std::string_view access_token, std::string_view refresh_token) override;

    // The schema shared by every entry of the program (attribute "application").
    static SecretSchema const* schema();

private:
    std::string m_application_id;
};

}
