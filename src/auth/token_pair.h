#pragma once

#include "platform/token_store.h"

// The access and refresh token that a token request of the hosted authentication service
// returns, and that the credential store keeps: one record for both. The refresh token may
// be empty (a reply that carried none).
namespace parlavo::auth {

using TokenPair = platform::TokenPair;

}
