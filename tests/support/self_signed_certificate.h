#pragma once

#include <optional>
#include <string>

#include <boost/asio/ssl/context.hpp>

// A TLS identity made at test time, so no key is ever committed: a fresh P-256 key and a
// self-signed certificate for 127.0.0.1 and localhost, valid for a day. No client trusts
// it unless told to, which is what the tests of certificate checking rely on.
namespace parlavo::testing {

struct TlsIdentity {
    std::string certificate_pem;
    std::string private_key_pem;
};

TlsIdentity make_self_signed_identity();

// The server side of a loopback fake: a TLS context serving `identity`, or none for plain TCP.
std::optional<boost::asio::ssl::context> make_server_tls(TlsIdentity const* identity);

}
