/*
 * Turns base64-wrapped minisign files into fixed-size keys and signatures and checks downloaded
 * bytes against them with libsodium. Base64 is decoded twice: once for the file as a whole, then
 * again for the key and signature lines inside it. The two parsers check each decoded length
 * before copying by offset, so verify_minisign gets fields that are completely filled.
 * Verification goes from the key id to the signature of the data's hash and last to the global
 * signature, and stops at the first mismatch.
 */
#include "updater/minisign.h"

#include <algorithm>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <sodium.h>

#include "text/lines.h"

namespace parlavo::updater {
namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";

AppError key_error(std::string_view why)
{
    return core::OtherError{fmt::format("The updater's public key is invalid: {}", why), {}};
}

AppError signature_error(std::string_view why)
{
    return core::OtherError{fmt::format("The update's signature is invalid: {}", why), {}};
}

// Remembers the first outcome for the life of the process: sodium_init gives 0 on the first start,
// 1 when already started and -1 on failure, so a failed start is not tried again.
bool sodium_ready()
{
    // sodium_init is safe to call from several threads and more than once.
    static bool const ready = sodium_init() >= 0;
    return ready;
}

// Strict standard base64 (padding as written, no white space inside).
std::optional<std::string> decode_base64(std::string_view text)
{
    // Four characters hold three bytes, and the extra 3 covers a length that is not a multiple of
    // four. A 56-character key line gets 56 / 4 * 3 + 3 = 45 bytes and is cut to the 42 decoded.
    std::string bytes(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    char const* end = nullptr;
    // Given an end pointer, libsodium reports success even when it stopped early at a foreign
    // character, so the end must be compared too; otherwise "QUJD!" would pass as "ABC".
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(),
                          nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL)
            != 0
        || end != text.data() + text.size())
        return std::nullopt;
    bytes.resize(length);
    return bytes;
}

// Reads exactly N bytes without a check, so callers must have established the length first.
template <std::size_t N> void copy_bytes(std::string_view from, std::array<std::uint8_t, N>& to)
{
    std::copy_n(reinterpret_cast<std::uint8_t const*>(from.data()), N, to.begin());
}

std::string hex(MinisignKeyId const& id)
{
    // Minisign shows key ids as a little-endian 64-bit number.
    std::string text;
    // Starts at the last, most significant byte: an id stored as 01 followed by seven zero bytes
    // reads 0000000000000001.
    for (auto byte = id.rbegin(); byte != id.rend(); ++byte)
        text += fmt::format("{:02X}", *byte);
    return text;
}

}

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view base64_key_file)
{
    // The build's default leaves the key empty; only a release build sets one.
    if (base64_key_file.empty())
        return make_error(key_error("none is configured"));
    auto const file = decode_base64(base64_key_file);
    if (!file)
        return make_error(key_error("it is not base64"));
    auto const lines = text::split_lines(*file);
    if (lines.size() != 2 || !lines[0].starts_with(untrusted_prefix))
        return make_error(key_error("it is not a minisign public key file"));
    auto const key_line = decode_base64(lines[1]);
    // 2 bytes of algorithm, 8 of key id and 32 of key make 42, so the fixed offsets below stay
    // inside the line.
    if (!key_line || key_line->size() != 42)
        return make_error(key_error("the key line is not a minisign key"));
    // Key files carry "Ed" even when the key makes prehashed signatures; "ED" appears on signature
    // lines.
    if (!key_line->starts_with("Ed"))
        return make_error(key_error("the key is not an Ed25519 key"));
    MinisignPublicKey key;
    copy_bytes(std::string_view(*key_line).substr(2, 8), key.key_id);
    copy_bytes(std::string_view(*key_line).substr(10, 32), key.key);
    return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view base64_signature_file)
{
    auto const file = decode_base64(base64_signature_file);
    if (!file)
        return make_error(signature_error("it is not base64"));
    auto const lines = text::split_lines(*file);
    if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix))
        return make_error(signature_error("it is not a minisign signature file"));
    auto const signature_line = decode_base64(lines[1]);
    // 74 is 2 bytes of algorithm, 8 of key id and 64 of signature.
    if (!signature_line || signature_line->size() != 74)
        return make_error(signature_error("the signature line is not a minisign signature"));
    auto const global_line = decode_base64(lines[3]);
    if (!global_line || global_line->size() != 64)
        return make_error(signature_error("the global signature is not a minisign signature"));

    if (!signature_line->starts_with("ED"))
        return make_error(signature_error("its algorithm is not ED"));
    MinisignSignature signature;
    copy_bytes(std::string_view(*signature_line).substr(2, 8), signature.key_id);
    copy_bytes(std::string_view(*signature_line).substr(10, 64), signature.signature);
    // Stored without its prefix, because the global signature covers just the text after it;
    // keeping the prefix would make verification fail.
    signature.trusted_comment = lines[2].substr(trusted_prefix.size());
    copy_bytes(*global_line, signature.global_signature);
    return signature;
}

Result<void> verify_minisign(MinisignPublicKey const& key, MinisignSignature const& signature, std::string_view data)
{
    if (!sodium_ready())
        return make_error(core::OtherError{"Update signatures cannot be checked: libsodium did not start", {}});
    // A differing id gives a clearer error than a failed signature. A matching one proves nothing,
    // as the checks below rely on the key itself.
    if (signature.key_id != key.key_id)
        return make_error(
            core::OtherError{fmt::format("The update was signed with key {}, not with the updater's key {}",
                                         hex(signature.key_id), hex(key.key_id)),
                             {}});

    // The full 64 bytes without a key give the hash that "ED" signs. A shorter output would be a
    // different hash, not a prefix of this one.
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), reinterpret_cast<unsigned char const*>(data.data()), data.size(),
                       nullptr, 0);
    if (crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(), key.key.data()) != 0)
        return make_error(core::OtherError{"The update's signature does not match the downloaded file", {}});

    // The signed message is the 64 signature bytes followed directly by the comment, so a
    // 20-character comment gives 84 bytes.
    std::vector<unsigned char> global_message(signature.signature.begin(), signature.signature.end());
    global_message.insert(global_message.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), global_message.data(), global_message.size(),
                                    key.key.data())
        != 0)
        return make_error(core::OtherError{"The update's trusted comment does not match its signature", {}});
    return {};
}

}
