#pragma once

#include <optional>
#include <string>

#include <boost/asio/ssl/context.hpp>

// TLS identities made at test time, so no key is ever committed: fresh P-256 keys and
// certificates valid for a day. No client trusts them unless told to, which is what the
// tests of certificate checking rely on.
namespace parlavo::testing {

struct TlsIdentity {
    std::string certificate_pem;
    std::string private_key_pem;
};

// A self-signed certificate for 127.0.0.1 and localhost.
TlsIdentity make_self_signed_identity();

// A certificate authority of the test's own. A client trusts it only when the test hands
// `certificate_pem()` to an option ending in `_for_testing`; the servers serve identities
// it issued, as real services serve certificates a public authority issued.
class TestCertificateAuthority {
public:
    TestCertificateAuthority();

    std::string const& certificate_pem() const { return m_identity.certificate_pem; }

    // A server identity for the subject alternative names, written as OpenSSL's
    // configuration writes them ("DNS:speech.example,IP:127.0.0.1").
    TlsIdentity issue(std::string const& alt_names) const;
    // For 127.0.0.1 and localhost, what the loopback fakes serve.
    TlsIdentity issue_for_loopback() const { return issue("IP:127.0.0.1,DNS:localhost"); }

private:
    TlsIdentity m_identity;
};

// The server side of a loopback fake: a TLS context serving `identity`, or none for plain TCP.
std::optional<boost::asio::ssl::context> make_server_tls(TlsIdentity const* identity);

}
