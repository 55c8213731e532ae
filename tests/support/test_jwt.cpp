/*
 * Builds compact tokens by encoding the header and claims, joining them with a dot and, for HS256,
 * appending an HMAC-SHA256 of that joined text.
 */
#include "support/test_jwt.h"

#include <array>
#include <chrono>

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace parlavo::testing {

std::string base64url_encode(std::string_view bytes)
{
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::size_t i = 0;
    // Three bytes become four characters of six bits each: "Man" gives "TWFu".
    for (; i + 3 <= bytes.size(); i += 3) {
        auto const n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8)
                       | static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += alphabet[n & 63];
    }
    auto const rest = bytes.size() - i;
    if (rest > 0) {
        // One leftover byte gives two characters and two give three, the missing low bits being
        // zero: "M" becomes "TQ" and "Ma" becomes "TWE".
        auto n = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2)
            n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        if (rest == 2)
            out += alphabet[(n >> 6) & 63];
    }
    return out;
}

std::string make_test_jwt(nlohmann::json const& claims, JwtSigning signing, std::string_view secret)
{
    nlohmann::json const header = {{"alg", signing == JwtSigning::Hs256 ? "HS256" : "none"}, {"typ", "JWT"}};
    // The signature covers this encoded text, so the very same string must be emitted.
    auto const signing_input = base64url_encode(header.dump()) + "." + base64url_encode(claims.dump());
    // The trailing dot keeps the token at three segments.
    if (signing == JwtSigning::None)
        return signing_input + ".";

    std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
    unsigned int mac_size = 0;
    HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
         reinterpret_cast<unsigned char const*>(signing_input.data()), signing_input.size(), mac.data(), &mac_size);
    // The buffer fits the largest digest, so only the `mac_size` bytes that HMAC wrote are
    // encoded.
    return signing_input + "."
           + base64url_encode(std::string_view(reinterpret_cast<char const*>(mac.data()), mac_size));
}

long long unix_now()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}
