/*
 * Plays the API's routes from in-memory state that tests set up and read back while the HTTP
 * server's handlers use it. Both sides lock m_mutex for each access, and a handler holds it from
 * the token check to the reply, so a test sees a request's effect entirely or not at all. Routes
 * that need a token check it before they parse the body, so a bad token gives 401 even when the
 * body is also malformed. A refused request changes no state.
 */
#include "support/fake_api_server.h"

namespace parlavo::testing {
namespace {

constexpr std::string_view poll_prefix = "/v1/auth/poll/";

ScriptedReply unauthorized() { return ScriptedReply::json(401, {{"error", "Unauthorized"}}); }

ScriptedReply ok() { return ScriptedReply::json(200, {{"ok", true}}); }

}

FakeApiServer::FakeApiServer() { add_routes(); }

FakeApiServer::FakeApiServer(std::uint16_t port)
    : m_http(port)
{
    add_routes();
}

FakeApiServer::FakeApiServer(TlsIdentity const& identity)
    : m_http(identity)
{
    add_routes();
}

void FakeApiServer::add_routes()
{
    // The handlers capture `this`. That pointer stays valid because the std::mutex member makes
    // the class neither copyable nor movable.
    m_http.handle("GET", "/v1/credentials", [this](auto const& r) { return credentials(r); });
    m_http.handle("GET", "/v1/settings", [this](auto const& r) { return get_settings(r); });
    m_http.handle("PUT", "/v1/settings", [this](auto const& r) { return put_settings(r); });
    m_http.handle("GET", "/v1/profile", [this](auto const& r) { return get_profile(r); });
    m_http.handle("PUT", "/v1/profile", [this](auto const& r) { return put_profile(r); });
    m_http.handle("GET", "/v1/usage", [this](auto const& r) { return usage(r); });
    m_http.handle("POST", "/v1/report-session", [this](auto const& r) { return report_session(r); });
    m_http.handle_prefix("GET", std::string(poll_prefix), [this](auto const& r) { return poll(r); });
    // Both event routes share one handler; the flag decides whether a token is needed and is
    // stored with the batch.
    m_http.handle("POST", "/v1/events", [this](auto const& r) { return events(r, true); });
    m_http.handle("POST", "/v1/events/anonymous", [this](auto const& r) { return events(r, false); });
    m_http.handle("", "/health", [this](RecordedRequest const&) {
        std::lock_guard lock(m_mutex);
        return m_healthy ? ScriptedReply::text(200) : ScriptedReply::text(503, "unhealthy");
    });
}

void FakeApiServer::accept_token(std::string access_token)
{
    std::lock_guard lock(m_mutex);
    // The first insertion ends the accept-anything mode, so a token that worked before now gets
    // 401 unless it is named as well.
    m_accepted_tokens.insert(std::move(access_token));
}

void FakeApiServer::set_credential(std::string stt_token, std::uint64_t expires_in)
{
    std::lock_guard lock(m_mutex);
    m_stt_token = std::move(stt_token);
    m_expires_in = expires_in;
}

void FakeApiServer::set_remote_settings(nlohmann::json settings)
{
    std::lock_guard lock(m_mutex);
    m_remote_settings = std::move(settings);
}

nlohmann::json FakeApiServer::remote_settings() const
{
    std::lock_guard lock(m_mutex);
    return m_remote_settings;
}

void FakeApiServer::set_profile(nlohmann::json profile)
{
    std::lock_guard lock(m_mutex);
    m_profile = std::move(profile);
}

nlohmann::json FakeApiServer::profile() const
{
    std::lock_guard lock(m_mutex);
    return m_profile;
}

void FakeApiServer::set_usage(std::uint64_t dictation_count, std::uint64_t words_dictated)
{
    std::lock_guard lock(m_mutex);
    // Replaces the whole object, so the keys must match those of the member's initial value for
    // the reply to keep its shape.
    m_usage = {{"dictation_count", dictation_count}, {"words_dictated", words_dictated}};
}

void FakeApiServer::complete_poll(std::string poll_id, std::string access_token, std::string refresh_token)
{
    std::lock_guard lock(m_mutex);
    // Assigning through operator[] means a second call for the same id replaces the earlier
    // tokens.
    m_completed_polls[std::move(poll_id)] = {{"access_token", access_token}, {"refresh_token", refresh_token}};
}

void FakeApiServer::set_healthy(bool healthy)
{
    std::lock_guard lock(m_mutex);
    m_healthy = healthy;
}

std::vector<nlohmann::json> FakeApiServer::session_reports() const
{
    std::lock_guard lock(m_mutex);
    return m_session_reports;
}

std::vector<EventBatch> FakeApiServer::event_batches() const
{
    std::lock_guard lock(m_mutex);
    return m_event_batches;
}

// The caller must hold m_mutex: this reads m_accepted_tokens without locking, and locking here
// would take the same non-recursive mutex twice.
bool FakeApiServer::authorized(RecordedRequest const& request) const
{
    auto const header = request.header("Authorization").value_or("");
    constexpr std::string_view scheme = "Bearer ";
    // The scheme is 7 characters with its space and is matched case-sensitively. "Bearer abc"
    // yields the token "abc", while "Bearer " alone has size 7 and is refused even when no token
    // has been named.
    if (!header.starts_with(scheme) || header.size() == scheme.size())
        return false;
    auto const token = header.substr(scheme.size());
    return m_accepted_tokens.empty() || m_accepted_tokens.contains(token);
}

ScriptedReply FakeApiServer::credentials(RecordedRequest const& request)
{
    std::lock_guard lock(m_mutex);
    if (!authorized(request))
        return unauthorized();
    return ScriptedReply::json(200, {{"stt_token", m_stt_token}, {"expires_in", m_expires_in}});
}

ScriptedReply FakeApiServer::get_settings(RecordedRequest const& request)
{
    std::lock_guard lock(m_mutex);
    if (!authorized(request))
        return unauthorized();
    return ScriptedReply::json(200, {{"settings", m_remote_settings}});
}

ScriptedReply FakeApiServer::put_settings(RecordedRequest const& request)
{
    std::lock_guard lock(m_mutex);
    if (!authorized(request))
        return unauthorized();
    auto const body = request.json();
    if (!body.is_object() || !body.contains("settings"))
        return ScriptedReply::json(400, {{"error", "missing settings"}});
    // The pushed value replaces the old one completely, with no merging of keys, and may be any
    // JSON type, since only the presence of "settings" is checked.
    m_remote_settings = body["settings"];
    return ok();
}

ScriptedReply FakeApiServer::get_profile(RecordedRequest const& request)
{
    std::lock_guard lock(m_mutex);
    if (!authorized(request))
        return unauthorized();
    return ScriptedReply::json(200, m_profile);
}

ScriptedReply FakeApiServer::put_profile(RecordedRequest const& request)
{
    std::lock_guard lock(m_mutex);
    if (!authorized(request))
        return unauthorized();
    auto const body = request.json();
    // Both names must be present, but their types are not checked. A body with only one of them is
    // refused before either is written.
    if (!body.is_object() || !body.contains("first_name") || !body.contains("last_name"))
        return ScriptedReply::json(400, {{"error", "expected first_name and last_name"}});
    // Only these two keys are written, so other fields given through set_profile survive a PUT.
    // m_profile has to be an object or null here, as a string key on another JSON type throws.
    m_profile["first_name"] = body["first_name"];
    m_profile["last_name"] = body["last_name"];
    return ok();
}

ScriptedReply FakeApiServer::usage(RecordedRequest const& request)
{
    std::lock_guard lock(m_mutex);
    if (!authorized(request))
        return unauthorized();
    return ScriptedReply::json(200, {{"usage", m_usage}});
}

ScriptedReply FakeApiServer::report_session(RecordedRequest const& request)
{
    std::lock_guard lock(m_mutex);
    if (!authorized(request))
        return unauthorized();
    auto body = request.json();
    // Being an object is the only demand on a report; its fields are kept unchecked for the test
    // to assert on.
    if (!body.is_object())
        return ScriptedReply::json(400, {{"error", "invalid report"}});
    m_session_reports.push_back(std::move(body));
    return ok();
}

ScriptedReply FakeApiServer::poll(RecordedRequest const& request)
{
    std::lock_guard lock(m_mutex);
    // What follows the 14-character prefix is the poll id: "/v1/auth/poll/abc" looks up "abc". No
    // token is asked for on this route.
    auto const it = m_completed_polls.find(request.path.substr(poll_prefix.size()));
    if (it == m_completed_polls.end())
        return ScriptedReply::json(202, {{"status", "pending"}});
    // The entry stays in the map, so polling again after completion returns the same tokens.
    return ScriptedReply::json(200, it->second);
}

ScriptedReply FakeApiServer::events(RecordedRequest const& request, bool authenticated)
{
    std::lock_guard lock(m_mutex);
    // The short circuit leaves the Authorization header unread on the anonymous route, so a bad
    // token there does not cause a 401.
    if (authenticated && !authorized(request))
        return unauthorized();
    auto body = request.json();
    if (!body.is_array())
        return ScriptedReply::json(400, {{"error", "expected an array of events"}});
    // Taken before the move below, which leaves `body` without its elements. Three events answer
    // {"accepted": 3}; an empty array is also kept as a batch and answers 0.
    auto const count = body.size();
    m_event_batches.push_back({authenticated, std::move(body)});
    return ScriptedReply::json(200, {{"accepted", count}});
}

}
