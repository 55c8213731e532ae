#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

// Reading the claims of the hosted authentication service's access tokens. The program
// never verifies a token's signature: it only reads "email" (shown to the user), "sub" (the
// analytics user id) and "exp" (when to refresh) out of the payload. Every failure folds
// into a missing claim, and into "expired" for the expiry test, so an unreadable token is
// treated as anonymous and stale. Pure functions; any thread.
namespace parlavo::auth {

// Standard base64 alphabet. Decoding stops at the first "=" (whatever follows it); any
// other character outside the alphabet makes the result none. Left-over bits are dropped.
std::optional<std::string> base64_decode(std::string_view input);

// The payload of a three-segment token (base64url, padding optional) parsed as JSON.
std::optional<nlohmann::json> decode_jwt_payload(std::string_view token);

// The claim when it is a JSON string (empty included); none otherwise.
std::optional<std::string> jwt_email_claim(std::string_view token);
std::optional<std::string> jwt_subject_claim(std::string_view token);

// True when "exp" lies at or before now + margin, and whenever "exp" is not a 64-bit
// integer or the token cannot be read. Reads the wall clock.
bool jwt_expires_within(std::string_view token, std::int64_t margin_seconds);
// The same against a given "now" in whole seconds since the Unix epoch.
bool jwt_expires_within(std::string_view token, std::int64_t margin_seconds, std::int64_t now_seconds);

// The wall clock in whole seconds since the Unix epoch; 0 before the epoch.
std::int64_t unix_time_now();

}
