#include "support/self_signed_certificate.h"

#include <memory>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace parlavo::testing {
namespace {

template<typename T, void (*Free)(T*)>
struct Deleter {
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
        throw std::runtime_error(std::string("self-signed certificate: ") + step);
}

std::string pem_of(auto write)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    require(bio && write(bio.get()) == 1, "PEM encoding");
    char* data = nullptr;
    auto const size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

}

TlsIdentity make_self_signed_identity()
{
    KeyPtr key(EVP_EC_gen("P-256"));
    require(key != nullptr, "key generation");

    CertPtr cert(X509_new());
    require(cert != nullptr, "certificate allocation");
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 60 * 60);
    require(X509_set_pubkey(cert.get(), key.get()) == 1, "public key");

    auto* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<unsigned char const*>("127.0.0.1"), -1, -1, 0);
    require(X509_set_issuer_name(cert.get(), name) == 1, "issuer");

    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert.get(), cert.get(), nullptr, nullptr, 0);
    ExtPtr alt_names(X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"));
    require(alt_names && X509_add_ext(cert.get(), alt_names.get(), -1) == 1, "subject alternative names");

    require(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "signing");

    return {
        .certificate_pem = pem_of([&](BIO* bio) { return PEM_write_bio_X509(bio, cert.get()); }),
        .private_key_pem = pem_of([&](BIO* bio) {
            return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
        }),
    };
}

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
