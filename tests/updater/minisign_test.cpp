/*
 * Checks minisign verification by signing with keys made inside the test and passing the result,
 * intact or altered, through the key parser, the signature parser and the verifier. A signature
 * file carries two signatures: one over the hash of the download, and a global one that also
 * covers the trusted comment. The cases break one of these links at a time and expect the error
 * that belongs to it. The public key parser also gets cases of its own.
 */
#include "updater/minisign.h"

#include <gtest/gtest.h>

#include "support/minisign_signer.h"
#include "support/result_assertions.h"

namespace parlavo::updater {
namespace {

using testing::MinisignSignatureParts;
using testing::MinisignSigner;

// The "one byte changed" case below spells this text out again with its last letter turned from b
// to c, so the two must be edited together.
constexpr std::string_view release = "the bytes of parlavo_0.1.48_amd64.deb";

// Stops at the first step that fails, so a case can expect an error from reading the key, reading
// the signature or checking it.
Result<void> verify(MinisignSigner const& signer, std::string const& signature_base64, std::string_view data)
{
    ASSIGN_OR_RETURN(auto const key, parse_minisign_public_key(signer.public_key_base64()));
    ASSIGN_OR_RETURN(auto const signature, parse_minisign_signature(signature_base64));
    return verify_minisign(key, signature, data);
}

TEST(Minisign, AcceptsAPrehashedSignature)
{
    MinisignSigner const signer;
    EXPECT_OK(verify(signer, signer.sign_base64(release), release));
}

TEST(Minisign, RefusesForgeries)
{
    MinisignSigner const signer;
    MinisignSigner stranger;
    // Its key id has to be replaced before it signs anything, because the id is written into the
    // signature file.
    MinisignSigner impostor;
    // Same key id as ours, different key: only the signature itself can tell.
    impostor.set_key_id(signer.key_id());

    // This hash is what a prehashed signature really signs. It is kept in a local because the case
    // that uses it as the file holds only a view of it.
    auto const release_hash = testing::blake2b_512(release);
    // Signs the release correctly, then alters the parts before they are encoded. Nothing is
    // signed again, so the altered field no longer agrees with the signatures around it.
    auto const changed = [&](auto change) {
        auto parts = signer.sign(release);
        change(parts);
        return parts.file_base64();
    };
    struct Case {
        std::string_view name;
        // Owned, because the signatures are built from temporaries; the views beside it point at
        // literals or at objects that outlive the loop.
        std::string signature;
        std::string_view data;
        // Only the start of the message: the one about another key's id goes on after "signed with
        // key " with text that the case leaves open.
        std::string_view error;
    };
    Case const cases[] = {
        {"another file", signer.sign_base64("other bytes"), release,
         "The update's signature does not match the downloaded file"},
        {"one byte changed", signer.sign_base64(release), "the bytes of parlavo_0.1.48_amd64.dec",
         "The update's signature does not match the downloaded file"},
        {"truncated file", signer.sign_base64(release), release.substr(0, release.size() - 1),
         "The update's signature does not match the downloaded file"},
        {"another key's id", stranger.sign_base64(release), release, "The update was signed with key "},
        {"our key id, another key", impostor.sign_base64(release), release,
         "The update's signature does not match the downloaded file"},
        {"trusted comment changed", changed([](auto& p) { p.trusted_comment = "timestamp:1765900000\tfile:evil.deb"; }),
         release, "The update's trusted comment does not match its signature"},
        // The label is signed by neither signature: relabelled, the hash's signature would
        // pass for a file whose bytes are that hash.
        {"prehashed relabelled legacy, file is the hash", changed([](auto& p) { p.algorithm = "Ed"; }), release_hash,
         "The update's signature is invalid: its algorithm is not ED"},
        {"legacy signature of the file", signer.sign_base64(release, "Ed"), release,
         "The update's signature is invalid: its algorithm is not ED"},
        {"unknown algorithm", changed([](auto& p) { p.algorithm = "EX"; }), release,
         "The update's signature is invalid: its algorithm is not ED"},
        {"not base64", "!!not base64!!", release, "The update's signature is invalid: it is not base64"},
        {"not a signature file", testing::base64("untrusted comment: x\n"), release,
         "The update's signature is invalid: it is not a minisign signature file"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const verified = verify(signer, c.signature, c.data);
        ASSERT_ERROR(verified);
        EXPECT_TRUE(verified.error().to_string().starts_with(c.error)) << verified.error().to_string();
    }
}

TEST(Minisign, GlobalSignatureMadeByAnotherKeyIsRefused)
{
    MinisignSigner const signer;
    MinisignSigner const stranger;
    auto parts = signer.sign(release);
    parts.trusted_comment = "timestamp:1765900000\tfile:evil.deb";
    // Made after the comment is replaced, so it does cover the new comment, but with the wrong
    // key. The signature over the file is still the signer's own, which leaves the global
    // signature as the only reason to refuse.
    parts.global_signature = stranger.global_signature(parts);
    auto const verified = verify(signer, parts.file_base64(), release);
    ASSERT_ERROR(verified);
    EXPECT_EQ(verified.error().to_string(), "The update's trusted comment does not match its signature");
}

TEST(Minisign, PublicKeyMustBeAMinisignKeyFile)
{
    MinisignSigner const signer;
    ASSERT_OK_AND_ASSIGN(auto const key, parse_minisign_public_key(signer.public_key_base64()));
    EXPECT_EQ(key.key_id, signer.key_id());

    struct Case {
        std::string_view name;
        std::string file;
        std::string_view error;
    };
    // Each file is wrong in one respect. "Ed12345678" decodes to 10 bytes, the algorithm and the
    // 8-byte key id, with no key after them. "Xx" and 40 more bytes make the full 42, so there
    // only the algorithm can be refused.
    Case const cases[] = {
        {"empty", "", "none is configured"},
        {"not base64", "RWQ*", "it is not base64"},
        {"one line", testing::base64("untrusted comment: key\n"), "it is not a minisign public key file"},
        {"no comment", testing::base64("RWQ=\nRWQ=\n"), "it is not a minisign public key file"},
        {"short key", testing::base64("untrusted comment: key\n" + testing::base64("Ed12345678") + "\n"),
         "the key line is not a minisign key"},
        {"not Ed25519",
         testing::base64("untrusted comment: key\n" + testing::base64("Xx" + std::string(40, 'k')) + "\n"),
         "the key is not an Ed25519 key"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const parsed = parse_minisign_public_key(c.file);
        ASSERT_ERROR(parsed);
        EXPECT_EQ(parsed.error().to_string(), fmt::format("The updater's public key is invalid: {}", c.error));
    }
}

}
}
