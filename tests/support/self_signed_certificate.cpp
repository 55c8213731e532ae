/*
 * Makes throwaway TLS certificates with OpenSSL and loads them into a server context. An identity
 * is a certificate and its private key, both as PEM text, so no OpenSSL object outlives the call
 * that made it. Each certificate goes through the same steps: make_certificate fills in the
 * fields, add_extension adds to them, and sign comes last because the signature covers everything
 * before it. The test authority keeps its own identity and reads it back whenever it issues a
 * server certificate.
 */
#include "support/self_signed_certificate.h"

#include <memory>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace parlavo::testing {
namespace {

// Takes the free function as a template argument, so the deleter has no state and the smart
// pointer stays the size of a raw one.
template <typename T, void (*Free)(T*)> struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;

void require(bool ok, char const* step)
{
    // Test set-up only: a failure here is a broken environment, reported by the test runner.
    if (!ok)
        throw std::runtime_error(std::string("test certificate: ") + step);
}

// `write` gets the BIO and must return 1 on success. The data pointer refers to memory that the
// BIO owns, so the text is copied out before the BIO is freed.
std::string pem_of(auto write)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    require(bio && write(bio.get()) == 1, "PEM encoding");
    char* data = nullptr;
    auto const size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

TlsIdentity identity_of(X509* cert, EVP_PKEY* key)
{
    return {
        .certificate_pem = pem_of([&](BIO* bio) { return PEM_write_bio_X509(bio, cert); }),
        .private_key_pem =
            pem_of([&](BIO* bio) { return PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr); }),
    };
}

// The BIO reads straight from `pem` without copying it, so the string must outlive the BIO. The
// readers below use it within a single expression.
BioPtr bio_of(std::string const& pem)
{
    BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    require(bio != nullptr, "PEM buffer");
    return bio;
}

CertPtr read_certificate(std::string const& pem)
{
    CertPtr cert(PEM_read_bio_X509(bio_of(pem).get(), nullptr, nullptr, nullptr));
    require(cert != nullptr, "reading a certificate");
    return cert;
}

KeyPtr read_key(std::string const& pem)
{
    KeyPtr key(PEM_read_bio_PrivateKey(bio_of(pem).get(), nullptr, nullptr, nullptr));
    require(key != nullptr, "reading a key");
    return key;
}

// The context tells OpenSSL which certificates to derive values from: "hash" uses the subject's
// public key, "keyid" the issuer's key identifier. The public key must therefore be set already.
// X509_add_ext stores a copy, so the local extension is still freed here.
void add_extension(X509* cert, X509* issuer, int nid, char const* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    ExtPtr extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    require(extension && X509_add_ext(cert, extension.get(), -1) == 1, "extension");
}

// A certificate for `key` named `common_name`, issued by `issuer` (none: by itself); a
// random serial, since the verifier tells apart certificates of one issuer by their serials.
CertPtr make_certificate(EVP_PKEY* key, char const* common_name, X509* issuer)
{
    CertPtr cert(X509_new());
    require(cert != nullptr, "certificate allocation");
    // The field counts from zero, so 2 means version 3, the one that allows extensions.
    X509_set_version(cert.get(), 2);
    unsigned char serial[8];
    require(RAND_bytes(serial, sizeof serial) == 1, "serial");
    // Clears the top bit, for example 0xff to 0x7f, so the serial fits in eight bytes as a
    // positive DER integer, which would otherwise need a leading zero byte.
    serial[0] &= 0x7f;
    std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>> number(BN_bin2bn(serial, sizeof serial, nullptr));
    require(number && BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(cert.get())), "serial");
    // Valid from a minute ago, so a clock slightly behind does not reject it, and until a day from
    // now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 60 * 60);
    require(X509_set_pubkey(cert.get(), key) == 1, "public key");

    auto* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<unsigned char const*>(common_name), -1, -1,
                               0);
    // For a self-issued certificate this is its own subject, so the common name must have been
    // added before.
    auto* issuer_name = X509_get_subject_name(issuer ? issuer : cert.get());
    require(X509_set_issuer_name(cert.get(), issuer_name) == 1, "issuer");
    return cert;
}

// X509_sign returns the signature's length, hence the test for more than 0 rather than for 1.
void sign(X509* cert, EVP_PKEY* key) { require(X509_sign(cert, key, EVP_sha256()) > 0, "signing"); }

}

TlsIdentity make_self_signed_identity()
{
    KeyPtr key(EVP_EC_gen("P-256"));
    require(key != nullptr, "key generation");
    auto cert = make_certificate(key.get(), "127.0.0.1", nullptr);
    // Clients check the host they connect to against these names; the IP entry matches the address
    // in the server's base_url().
    add_extension(cert.get(), cert.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    sign(cert.get(), key.get());
    return identity_of(cert.get(), key.get());
}

TestCertificateAuthority::TestCertificateAuthority()
{
    KeyPtr key(EVP_EC_gen("P-256"));
    require(key != nullptr, "key generation");
    auto cert = make_certificate(key.get(), "Parlavo test authority", nullptr);
    add_extension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // issue() needs this: its "keyid:always" fails when the issuer has no key identifier.
    add_extension(cert.get(), cert.get(), NID_subject_key_identifier, "hash");
    sign(cert.get(), key.get());
    m_identity = identity_of(cert.get(), key.get());
}

TlsIdentity TestCertificateAuthority::issue(std::string const& alt_names) const
{
    auto const authority = read_certificate(m_identity.certificate_pem);
    auto const authority_key = read_key(m_identity.private_key_pem);
    KeyPtr key(EVP_EC_gen("P-256"));
    require(key != nullptr, "key generation");
    auto cert = make_certificate(key.get(), "loopback test server", authority.get());
    add_extension(cert.get(), authority.get(), NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert.get(), authority.get(), NID_ext_key_usage, "serverAuth");
    add_extension(cert.get(), authority.get(), NID_authority_key_identifier, "keyid:always");
    add_extension(cert.get(), authority.get(), NID_subject_alt_name, alt_names.c_str());
    sign(cert.get(), authority_key.get());
    return identity_of(cert.get(), key.get());
}

// A null identity means plain HTTP: the empty optional is what the server tests to choose between
// its two kinds of session. PEM text that cannot be loaded makes asio throw.
std::optional<boost::asio::ssl::context> make_server_tls(TlsIdentity const* identity)
{
    if (!identity)
        return std::nullopt;
    std::optional<boost::asio::ssl::context> tls(std::in_place, boost::asio::ssl::context::tls_server);
    tls->use_certificate_chain(boost::asio::buffer(identity->certificate_pem));
    tls->use_private_key(boost::asio::buffer(identity->private_key_pem), boost::asio::ssl::context::pem);
    return tls;
}

}
