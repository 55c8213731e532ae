#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/scripted_http_server.h"

// A loopback stand-in for the hosted authentication service: the token grants "password",
// "refresh_token" (rotating: a refresh token works once) and "pkce", sign-up and password
// recovery, answering with the service's reply shapes and error texts. Every request must
// carry the anonymous key in "apikey" and no "Authorization" header; a request that breaks
// either rule is refused and listed in `violations()`. Access tokens are HS256 test JWTs
// with "sub", "email" and "exp" claims.
//
// Scripted replies on `http()` take precedence over the built-in behaviour, for failures.
// The TLS variant serves the identity the test supplies (see self_signed_certificate.h).
namespace parlavo::testing {

inline constexpr std::string_view fake_auth_anon_key = "fake-anon-key";

struct IssuedTokens {
    std::string access_token;
    std::string refresh_token;
};

class FakeAuthServer {
public:
    explicit FakeAuthServer(std::string anon_key = std::string(fake_auth_anon_key));
    explicit FakeAuthServer(TlsIdentity const& identity, std::string anon_key = std::string(fake_auth_anon_key));
    // On a fixed port (see ScriptedHttpServer).
    FakeAuthServer(std::uint16_t port, std::string anon_key);

    std::string base_url() const { return m_http.base_url(); }
    std::string const& anon_key() const { return m_anon_key; }
    ScriptedHttpServer& http() { return m_http; }

    // A confirmed account that can sign in with its password.
    void add_user(std::string const& email, std::string password);
    // Sign-ups answer without tokens: the address has to be confirmed first.
    void require_email_confirmation(bool required);
    // A code the browser flow would have produced for `email`; it works once.
    void add_pkce_code(std::string code, std::string verifier, std::string const& email);
    // Access tokens expire this long after minting (default one hour).
    void set_access_token_lifetime(std::chrono::seconds lifetime);
    // Claims merged over the standard ones of every access token minted from now on.
    void set_extra_claims(nlohmann::json claims);

    // A session for `email` (an account is made when needed), as a sign-in would give.
    IssuedTokens issue_session(std::string const& email);
    void revoke_refresh_token(std::string const& refresh_token);
    bool is_refresh_token_valid(std::string const& refresh_token) const;

    // One line per refused request that broke the header rules.
    std::vector<std::string> violations() const;

private:
    struct Account {
        std::string id;
        std::string password;
        bool confirmed = true;
    };
    enum class RefreshState { Valid, Used, Revoked };
    struct RefreshEntry {
        std::string email;
        RefreshState state = RefreshState::Valid;
    };
    struct PkceCode {
        std::string verifier;
        std::string email;
    };

    void add_routes();
    ScriptedReply answer(RecordedRequest const& request,
                         ScriptedReply (FakeAuthServer::*route)(RecordedRequest const&, nlohmann::json const&));
    ScriptedReply token(RecordedRequest const& request, nlohmann::json const& body);
    ScriptedReply password_grant(nlohmann::json const& body);
    ScriptedReply refresh_grant(nlohmann::json const& body);
    ScriptedReply pkce_grant(nlohmann::json const& body);
    ScriptedReply signup(RecordedRequest const& request, nlohmann::json const& body);
    ScriptedReply recover(RecordedRequest const& request, nlohmann::json const& body);

    // Callers hold m_mutex.
    Account& account_for(std::string const& email);
    nlohmann::json session_for(std::string const& email);

    std::string m_anon_key;
    mutable std::mutex m_mutex;
    std::map<std::string, Account> m_accounts;
    std::map<std::string, RefreshEntry> m_refresh_tokens;
    std::map<std::string, PkceCode> m_pkce_codes;
    std::vector<std::string> m_violations;
    bool m_confirmation_required = false;
    std::chrono::seconds m_lifetime{3600};
    nlohmann::json m_extra_claims = nlohmann::json::object();
    int m_serial = 0;
    ScriptedHttpServer m_http;  // last: its thread calls the members above until it stops
};

}
