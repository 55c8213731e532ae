#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

// Minisign public keys and signatures, and the check of a file against them. Both arrive as
// base64 of the text file minisign writes: a key file is an untrusted comment line and a key
// line; a signature file is an untrusted comment line, the signature line, a trusted comment
// line and the global signature, which signs the signature together with the trusted comment
// so that the comment cannot be changed. A signature line names its algorithm: "ED" signs the
// file's BLAKE2b-512 hash, which is what signing tools make today. The older "Ed", which signs
// the file itself, is refused: neither signature covers that label, so a signature of a hash
// relabelled "Ed" would pass for a file whose bytes are that hash. Pure functions; any thread.
namespace parlavo::updater {

using MinisignKeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
    MinisignKeyId key_id{};
    std::array<std::uint8_t, 32> key{};
};

// A prehashed ("ED") signature.
struct MinisignSignature {
    MinisignKeyId key_id{};
    std::array<std::uint8_t, 64> signature{};
    // The text after "trusted comment: ", as signed.
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view base64_key_file);
Result<MinisignSignature> parse_minisign_signature(std::string_view base64_signature_file);

// Succeeds only when `signature` was made by `key` over exactly `data` and its trusted
// comment is the one signed.
Result<void> verify_minisign(MinisignPublicKey const& key, MinisignSignature const& signature, std::string_view data);

}
