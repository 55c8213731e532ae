/*
 * Builds minisign-format key and signature files in memory with libsodium, using an Ed25519 key
 * pair drawn in the constructor. MinisignSigner::sign first signs the data or its hash, then makes
 * the global signature, which covers the first signature and so has to come second. file_base64
 * writes out whatever the parts hold at that moment without checking them, so changing a field
 * after sign gives a well-formed file whose signatures no longer match.
 */
#include "support/minisign_signer.h"

#include <stdexcept>
#include <vector>

#include <sodium.h>

namespace parlavo::testing {
namespace {

template <std::size_t N> std::string_view bytes_of(std::array<std::uint8_t, N> const& array)
{
    return {reinterpret_cast<char const*>(array.data()), N};
}

}

std::string base64(std::string_view bytes)
{
    // The macro counts the terminating NUL: 3 bytes need 5 characters, and the resize below leaves
    // 4. Empty input still gives 1, so the subtraction cannot wrap.
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);  // the terminating NUL
    return text;
}

std::string blake2b_512(std::string_view bytes)
{
    std::string hash(crypto_generichash_BYTES_MAX, '\0');
    crypto_generichash(reinterpret_cast<unsigned char*>(hash.data()), hash.size(),
                       reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size(), nullptr, 0);
    return hash;
}

std::string MinisignSignatureParts::file_base64() const
{
    // With a two-letter algorithm this is 2 + 8 + 64 = 74 raw bytes, which base64 turns into 100
    // characters.
    auto const signature_line = algorithm + std::string(bytes_of(key_id)) + std::string(bytes_of(signature));
    auto const file = "untrusted comment: signature from minisign secret key\n" + base64(signature_line)
                      + "\ntrusted comment: " + trusted_comment + "\n" + base64(bytes_of(global_signature)) + "\n";
    return base64(file);
}

MinisignSigner::MinisignSigner()
{
    // A repeated sodium_init returns 1, not an error, so several signers can exist in one process.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium did not start");
    crypto_sign_keypair(m_public_key.data(), m_secret_key.data());
    randombytes_buf(m_key_id.data(), m_key_id.size());
}

std::string MinisignSigner::public_key_base64() const
{
    auto const key_line = "Ed" + std::string(bytes_of(m_key_id)) + std::string(bytes_of(m_public_key));
    return base64("untrusted comment: minisign public key " + std::to_string(m_key_id[0]) + "\n" + base64(key_line)
                  + "\n");
}

MinisignSignatureParts MinisignSigner::sign(std::string_view data, std::string_view algorithm,
                                            std::string trusted_comment) const
{
    MinisignSignatureParts parts{.algorithm = std::string(algorithm),
                                 .key_id = m_key_id,
                                 .trusted_comment = std::move(trusted_comment)};
    // Anything but "ED" signs the raw data, while the given tag is still written to the file.
    auto const message = algorithm == "ED" ? blake2b_512(data) : std::string(data);
    crypto_sign_detached(parts.signature.data(), nullptr, reinterpret_cast<unsigned char const*>(message.data()),
                         message.size(), m_secret_key.data());
    parts.global_signature = global_signature(parts);
    return parts;
}

std::array<std::uint8_t, 64> MinisignSigner::global_signature(MinisignSignatureParts const& parts) const
{
    // The comment is signed without its "trusted comment: " prefix or line end.
    std::vector<unsigned char> message(parts.signature.begin(), parts.signature.end());
    message.insert(message.end(), parts.trusted_comment.begin(), parts.trusted_comment.end());
    std::array<std::uint8_t, 64> signature{};
    crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), m_secret_key.data());
    return signature;
}

}
