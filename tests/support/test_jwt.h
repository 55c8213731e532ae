#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// JSON Web Tokens for tests, with the claims a test chooses ("exp", "email", "sub"...).
// The program never checks signatures, so an unsigned token is enough for most tests; the
// HS256 form looks like what the hosted authentication service issues.
namespace parlavo::testing {

enum class JwtSigning { None, Hs256 };

inline constexpr std::string_view test_jwt_secret = "parlavo-test-secret";

// header.payload.signature, each base64url without padding; the signature segment is
// empty for JwtSigning::None.
std::string make_test_jwt(nlohmann::json const& claims, JwtSigning signing = JwtSigning::Hs256,
                          std::string_view secret = test_jwt_secret);

std::string base64url_encode(std::string_view bytes);

// Seconds since the Unix epoch, for "exp" and "iat" claims.
long long unix_now();

}
