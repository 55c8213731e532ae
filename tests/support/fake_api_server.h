#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/scripted_http_server.h"

// A loopback stand-in for the maker's API with the routes the program uses:
// "/v1/credentials", "/v1/settings" and "/v1/profile" (GET and PUT), "/v1/usage",
// "/v1/report-session", "/health", "/v1/auth/poll/{id}", "/v1/events" and "/v1/events/anonymous".
// Bearer routes answer 401 without a token this server accepts; bodies are kept for the test
// to read.
//
// Scripted replies on `http()` take precedence over the built-in behaviour, for failures.
// The TLS variant serves the identity the test supplies (see self_signed_certificate.h).
namespace parlavo::testing {

struct EventBatch {
    bool authenticated = false;  // sent to "/v1/events" rather than the anonymous route
    nlohmann::json events;       // the JSON array as received
};

class FakeApiServer {
public:
    FakeApiServer();
    // On a fixed port (see ScriptedHttpServer).
    explicit FakeApiServer(std::uint16_t port);
    explicit FakeApiServer(TlsIdentity const& identity);

    // No trailing "/".
    std::string base_url() const { return m_http.base_url(); }
    ScriptedHttpServer& http() { return m_http; }

    // Once a token is named here, Bearer routes take only named tokens; before that any
    // non-empty one.
    void accept_token(std::string access_token);
    void set_credential(std::string stt_token, std::uint64_t expires_in = 3600);
    // The "settings" value a pull returns (an empty object at first); a push replaces it.
    void set_remote_settings(nlohmann::json settings);
    nlohmann::json remote_settings() const;
    // The object "/v1/profile" answers (an empty object at first); a PUT sets its "first_name"
    // and "last_name".
    void set_profile(nlohmann::json profile);
    nlohmann::json profile() const;
    // The counts "/v1/usage" answers under "usage" (zero at first).
    void set_usage(std::uint64_t dictation_count, std::uint64_t words_dictated);
    // A poll of `poll_id` answers 202 until this is called, then 200 with the tokens.
    void complete_poll(std::string poll_id, std::string access_token, std::string refresh_token);
    // "/health" answers 200 while healthy (the default), 503 otherwise.
    void set_healthy(bool healthy);

    std::vector<nlohmann::json> session_reports() const;
    std::vector<EventBatch> event_batches() const;

private:
    void add_routes();
    bool authorized(RecordedRequest const& request) const;

    ScriptedReply credentials(RecordedRequest const& request);
    ScriptedReply get_settings(RecordedRequest const& request);
    ScriptedReply put_settings(RecordedRequest const& request);
    ScriptedReply get_profile(RecordedRequest const& request);
    ScriptedReply put_profile(RecordedRequest const& request);
    ScriptedReply usage(RecordedRequest const& request);
    ScriptedReply report_session(RecordedRequest const& request);
    ScriptedReply poll(RecordedRequest const& request);
    ScriptedReply events(RecordedRequest const& request, bool authenticated);

    mutable std::mutex m_mutex;
    std::set<std::string> m_accepted_tokens;
    std::string m_stt_token = "stt-test-credential";
    std::uint64_t m_expires_in = 3600;
    nlohmann::json m_remote_settings = nlohmann::json::object();
    nlohmann::json m_profile = nlohmann::json::object();
    nlohmann::json m_usage = {{"dictation_count", 0}, {"words_dictated", 0}};
    std::map<std::string, nlohmann::json> m_completed_polls;
    bool m_healthy = true;
    std::vector<nlohmann::json> m_session_reports;
    std::vector<EventBatch> m_event_batches;
    ScriptedHttpServer m_http;  // last: its thread calls the members above until it stops
};

}
