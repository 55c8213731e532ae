/*
 * Imitates the token, signup and recovery endpoints of an auth service, with accounts, refresh
 * tokens and PKCE codes held in memory. Each route passes through answer(), which checks headers
 * and body shape before it calls the route's method. Successful grants, and signups that need no
 * confirmation, end in session_for(), which mints a signed-in session and registers its refresh
 * token. The helpers account_for() and session_for() do not lock, so their callers must hold
 * m_mutex.
 */
#include "support/fake_auth_server.h"

#include <fmt/format.h>

#include "support/test_jwt.h"

namespace parlavo::testing {
namespace {

ScriptedReply error_reply(int status, std::string_view error, std::string_view description)
{
    return ScriptedReply::json(status, {{"error", error}, {"error_description", description}});
}

// The newer endpoints of the service answer with "msg" instead of "error_description".
ScriptedReply msg_reply(int status, std::string_view code, std::string_view message)
{
    return ScriptedReply::json(status, {{"code", status}, {"error_code", code}, {"msg", message}});
}

// A missing key and a non-string value both come back as an empty string, so the grants treat them
// as a failed match and not as a separate error.
std::string text_member(nlohmann::json const& body, char const* key)
{
    auto const it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}

FakeAuthServer::FakeAuthServer(std::string anon_key)
    : m_anon_key(std::move(anon_key))
{
    add_routes();
}

FakeAuthServer::FakeAuthServer(std::uint16_t port, std::string anon_key)
    : m_anon_key(std::move(anon_key))
    , m_http(port)
{
    add_routes();
}

FakeAuthServer::FakeAuthServer(TlsIdentity const& identity, std::string anon_key)
    : m_anon_key(std::move(anon_key))
    , m_http(identity)
{
    add_routes();
}

void FakeAuthServer::add_routes()
{
    m_http.handle("POST", "/auth/v1/token", [this](auto const& r) { return answer(r, &FakeAuthServer::token); });
    m_http.handle("POST", "/auth/v1/signup", [this](auto const& r) { return answer(r, &FakeAuthServer::signup); });
    m_http.handle("POST", "/auth/v1/recover", [this](auto const& r) { return answer(r, &FakeAuthServer::recover); });
}

void FakeAuthServer::add_user(std::string const& email, std::string password)
{
    std::lock_guard lock(m_mutex);
    // An existing account keeps its id; only the password is replaced, and the account becomes
    // confirmed.
    auto& account = account_for(email);
    account.password = std::move(password);
    account.confirmed = true;
}

void FakeAuthServer::require_email_confirmation(bool required)
{
    std::lock_guard lock(m_mutex);
    // Affects later signups only; accounts that exist already keep their state.
    m_confirmation_required = required;
}

void FakeAuthServer::add_pkce_code(std::string code, std::string verifier, std::string const& email)
{
    std::lock_guard lock(m_mutex);
    // The verifier is stored as plain text and later compared directly, without hashing. The email
    // needs no account yet, as session_for creates one on demand.
    m_pkce_codes[std::move(code)] = {std::move(verifier), email};
}

void FakeAuthServer::set_access_token_lifetime(std::chrono::seconds lifetime)
{
    std::lock_guard lock(m_mutex);
    m_lifetime = lifetime;
}

void FakeAuthServer::set_extra_claims(nlohmann::json claims)
{
    std::lock_guard lock(m_mutex);
    // Must be a JSON object, because session_for merges it with update(), which throws on other
    // types.
    m_extra_claims = std::move(claims);
}

IssuedTokens FakeAuthServer::issue_session(std::string const& email)
{
    std::lock_guard lock(m_mutex);
    // Gives a test a session without any HTTP request, creating the account if the email is
    // unknown.
    auto const session = session_for(email);
    return {session["access_token"].get<std::string>(), session["refresh_token"].get<std::string>()};
}

void FakeAuthServer::revoke_refresh_token(std::string const& refresh_token)
{
    std::lock_guard lock(m_mutex);
    // An unknown token is ignored. A used one becomes revoked too, which changes the error a later
    // refresh gets.
    if (auto it = m_refresh_tokens.find(refresh_token); it != m_refresh_tokens.end())
        it->second.state = RefreshState::Revoked;
}

bool FakeAuthServer::is_refresh_token_valid(std::string const& refresh_token) const
{
    std::lock_guard lock(m_mutex);
    auto const it = m_refresh_tokens.find(refresh_token);
    return it != m_refresh_tokens.end() && it->second.state == RefreshState::Valid;
}

std::vector<std::string> FakeAuthServer::violations() const
{
    std::lock_guard lock(m_mutex);
    return m_violations;
}

ScriptedReply FakeAuthServer::answer(RecordedRequest const& request,
                                     ScriptedReply (FakeAuthServer::*route)(RecordedRequest const&,
                                                                            nlohmann::json const&))
{
    {
        // The lock ends with this block because the grants and signup lock m_mutex themselves;
        // holding it across the call would lock it twice on one thread.
        std::lock_guard lock(m_mutex);
        // An absent header is an empty optional, which compares unequal to the key and so is
        // refused like a wrong one.
        if (request.header("apikey") != m_anon_key) {
            // Recorded besides the 401, so a test can assert that the client never sent a bad
            // request even if the client swallows the error.
            m_violations.push_back(fmt::format("{}: missing or wrong apikey", request.path));
            return ScriptedReply::json(401, {{"message", "Invalid API key"}});
        }
        if (request.has_header("Authorization")) {
            m_violations.push_back(fmt::format("{}: Authorization header sent", request.path));
            return msg_reply(401, "bad_jwt", "unexpected Authorization header");
        }
    }
    auto const body = request.json();
    // The header is compared exactly: "application/json; charset=utf-8" gets a 400. Past this
    // point the routes can rely on `body` being an object.
    if (!body.is_object() || request.header("Content-Type") != "application/json")
        return msg_reply(400, "bad_json", "Could not parse request body as JSON");
    return (this->*route)(request, body);
}

ScriptedReply FakeAuthServer::token(RecordedRequest const& request, nlohmann::json const& body)
{
    // The grant type comes from the query string, not from the body.
    auto const grant = request.query_param("grant_type").value_or("");
    if (grant == "password")
        return password_grant(body);
    if (grant == "refresh_token")
        return refresh_grant(body);
    if (grant == "pkce")
        return pkce_grant(body);
    return error_reply(400, "unsupported_grant_type", "unsupported_grant_type");
}

ScriptedReply FakeAuthServer::password_grant(nlohmann::json const& body)
{
    std::lock_guard lock(m_mutex);
    auto const email = text_member(body, "email");
    auto const it = m_accounts.find(email);
    // An unknown email and a wrong password get the same reply. The confirmation check comes
    // after, so "Email not confirmed" appears only when the password was right.
    if (it == m_accounts.end() || it->second.password != text_member(body, "password"))
        return error_reply(400, "invalid_grant", "Invalid login credentials");
    if (!it->second.confirmed)
        return error_reply(400, "invalid_grant", "Email not confirmed");
    return ScriptedReply::json(200, session_for(email));
}

ScriptedReply FakeAuthServer::refresh_grant(nlohmann::json const& body)
{
    std::lock_guard lock(m_mutex);
    auto const it = m_refresh_tokens.find(text_member(body, "refresh_token"));
    if (it == m_refresh_tokens.end() || it->second.state == RefreshState::Revoked)
        return error_reply(400, "invalid_grant", "Invalid Refresh Token: Refresh Token Not Found");
    if (it->second.state == RefreshState::Used)
        return error_reply(400, "invalid_grant", "Invalid Refresh Token: Already Used");
    // Refresh tokens work once: presenting the same one again reports "Already Used", and the
    // client must go on with the token from this reply.
    it->second.state = RefreshState::Used;
    // The email is passed by reference into the map that session_for adds to, which relies on the
    // map keeping its elements in place on insertion.
    return ScriptedReply::json(200, session_for(it->second.email));
}

ScriptedReply FakeAuthServer::pkce_grant(nlohmann::json const& body)
{
    std::lock_guard lock(m_mutex);
    auto const it = m_pkce_codes.find(text_member(body, "auth_code"));
    if (it == m_pkce_codes.end())
        return msg_reply(404, "flow_state_not_found", "invalid flow state, no valid flow state found");
    // A wrong verifier leaves the code in the map, so a further attempt with the right one still
    // succeeds.
    if (it->second.verifier != text_member(body, "code_verifier"))
        return msg_reply(403, "bad_code_verifier", "code challenge does not match previously saved code verifier");
    // Copied because erasing the entry destroys its email. The erase makes the code good for one
    // exchange.
    auto const email = it->second.email;
    m_pkce_codes.erase(it);
    return ScriptedReply::json(200, session_for(email));
}

ScriptedReply FakeAuthServer::signup(RecordedRequest const&, nlohmann::json const& body)
{
    std::lock_guard lock(m_mutex);
    auto const email = text_member(body, "email");
    auto const password = text_member(body, "password");
    if (m_accounts.contains(email))
        return msg_reply(422, "user_already_exists", "User already registered");
    // Counts bytes: "abcde" has 5 and is refused, "abcdef" passes. Both refusals come before
    // account_for, so a failed signup leaves no account behind.
    if (password.size() < 6)
        return msg_reply(422, "weak_password", "Password should be at least 6 characters.");
    auto& account = account_for(email);
    account.password = password;
    account.confirmed = !m_confirmation_required;
    // This reply carries no tokens, and a password grant is refused until add_user confirms the
    // account.
    if (m_confirmation_required)
        return ScriptedReply::json(
            200, {{"id", account.id}, {"email", email}, {"confirmation_sent_at", "2024-01-01T00:00:00Z"}});
    return ScriptedReply::json(200, session_for(email));
}

ScriptedReply FakeAuthServer::recover(RecordedRequest const&, nlohmann::json const&)
{
    // The service never tells whether the address has an account.
    return ScriptedReply::json(200, nlohmann::json::object());
}

FakeAuthServer::Account& FakeAuthServer::account_for(std::string const& email)
{
    // try_emplace leaves an existing account untouched, so an id is given once and stays the same.
    // A serial of 7 ends the id in "000000000007".
    auto [it, inserted] = m_accounts.try_emplace(email);
    if (inserted)
        it->second.id = fmt::format("00000000-0000-4000-8000-{:012}", ++m_serial);
    return it->second;
}

nlohmann::json FakeAuthServer::session_for(std::string const& email)
{
    auto const& account = account_for(email);
    auto const now = unix_now();
    // With `now` at 1000, a lifetime of 3600 gives 4600, and a lifetime of -60 gives 940, a token
    // that has already expired.
    auto const expires_at = now + m_lifetime.count();
    nlohmann::json claims = {
        {"aud", "authenticated"},  {"email", email},    {"exp", expires_at}, {"iat", now},
        {"role", "authenticated"}, {"sub", account.id},
    };
    // Account ids draw on the same counter: if a new account took 7, its first session is
    // "session-8" with "refresh-8". The session id also keeps access tokens issued within the same
    // second distinct.
    auto const serial = ++m_serial;
    claims["session_id"] = fmt::format("session-{}", serial);
    auto const refresh_token = fmt::format("refresh-{}", serial);
    // Merged last, so an extra claim overrides a built-in one of the same name. Overriding "exp"
    // changes only the token; "expires_at" in the reply keeps the computed value.
    claims.update(m_extra_claims);
    m_refresh_tokens[refresh_token] = {email, RefreshState::Valid};
    return {
        {"access_token", make_test_jwt(claims)}, {"token_type", "bearer"},
        {"expires_in", m_lifetime.count()},      {"expires_at", expires_at},
        {"refresh_token", refresh_token},        {"user", {{"id", account.id}, {"email", email}}},
    };
}

}
