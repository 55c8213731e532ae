#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// Signs files the way minisign does, with a key made for the test, and writes the key and
// signature files base64-encoded as the updater's configuration and release manifests carry
// them. The parts of a signature can be changed before writing, to forge one.
namespace parlavo::testing {

std::string base64(std::string_view bytes);
// The BLAKE2b-512 hash of `bytes`, which an "ED" signature signs.
std::string blake2b_512(std::string_view bytes);

struct MinisignSignatureParts {
    // "ED" signs the BLAKE2b-512 hash of the file, "Ed" the file itself.
    std::string algorithm;
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};

    // The four-line signature file, base64-encoded.
    std::string file_base64() const;
};

class MinisignSigner {
public:
    MinisignSigner();

    // The two-line public key file, base64-encoded.
    std::string public_key_base64() const;
    MinisignSignatureParts sign(
        std::string_view data, std::string_view algorithm = "ED",
        std::string trusted_comment = "timestamp:1765900000\tfile:parlavo_0.1.48_amd64.deb") const;
    std::string sign_base64(std::string_view data, std::string_view algorithm = "ED") const
    {
        return sign(data, algorithm).file_base64();
    }
    // The global signature over `parts`' signature and trusted comment, as this key makes it.
    std::array<std::uint8_t, 64> global_signature(MinisignSignatureParts const& parts) const;

    std::array<std::uint8_t, 8> const& key_id() const { return m_key_id; }
    void set_key_id(std::array<std::uint8_t, 8> key_id) { m_key_id = key_id; }

private:
    std::array<std::uint8_t, 8> m_key_id{};
    std::array<std::uint8_t, 32> m_public_key{};
    std::array<std::uint8_t, 64> m_secret_key{};
};

}
