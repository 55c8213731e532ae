#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

// The signed-in user's token pair in the operating system's credential store. The store
// holds no entry before the first write; after a sign-out it holds a pair of two empty texts,
// which is a pair, not "no entry". Only the settings loader and the account session manager
// read or write it; everything else gets the tokens from them.
//
// Implementations are blocking and callable from any thread; they take no lock of their own
// (a read that meets a concurrent write yields the old pair or the new one).
namespace parlavo::platform {

struct TokenPair {
    std::string access_token;
    std::string refresh_token;
    bool operator==(TokenPair const&) const = default;
};

class TokenStore {
public:
    virtual ~TokenStore() = default;

    // The stored pair, nullopt when there is no entry. A store that cannot be read is an
    // error, never "no entry", so that callers do not take an unreachable store for an
    // empty one.
    virtual Result<std::optional<TokenPair>> read() = 0;
    // Replaces the stored pair, empty texts included; AppError::Config when it cannot.
    virtual Result<void> write(std::string_view access_token, std::string_view refresh_token) = 0;
};

// The process's credential store, installed once at start-up (tests may install a fake).
void install_token_store(std::shared_ptr<TokenStore> store);

// Read and write through the installed store; both fail when none is installed.
Result<std::optional<TokenPair>> read_stored_tokens();
Result<void> write_stored_tokens(std::string_view access_token, std::string_view refresh_token);

}
