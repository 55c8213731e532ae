/*
 * Answers analytics capture posts with a fixed success or validation reply, and reads the accepted
 * bodies back out of the HTTP server's own request record. One shape test decides both the reply
 * and what captures() returns, so this class stores no bodies itself.
 */
#include "support/fake_analytics_server.h"

namespace parlavo::testing {
namespace {

constexpr std::string_view capture_path = "/capture/";

// The contains() checks must precede the lookups, because operator[] on a const json object is
// undefined for a missing key.
bool is_capture(nlohmann::json const& body)
{
    return body.is_object() && body.contains("api_key") && body["api_key"].is_string() && body.contains("event")
           && body["event"].is_string();
}

}

FakeAnalyticsServer::FakeAnalyticsServer() { add_routes(); }

FakeAnalyticsServer::FakeAnalyticsServer(std::uint16_t port)
    : m_http(port)
{
    add_routes();
}

FakeAnalyticsServer::FakeAnalyticsServer(TlsIdentity const& identity)
    : m_http(identity)
{
    add_routes();
}

void FakeAnalyticsServer::add_routes()
{
    m_http.handle("POST", std::string(capture_path), [](RecordedRequest const& request) {
        if (!is_capture(request.json()))
            return ScriptedReply::json(400, {{"type", "validation_error"}, {"detail", "Invalid payload"}});
        return ScriptedReply::json(200, {{"status", 1}});
    });
}

std::vector<nlohmann::json> FakeAnalyticsServer::captures() const
{
    std::vector<nlohmann::json> bodies;
    for (auto const& request : m_http.requests_to(capture_path)) {
        auto body = request.json();
        if (is_capture(body))
            bodies.push_back(std::move(body));
    }
    return bodies;
}

bool FakeAnalyticsServer::wait_for_captures(std::size_t count, std::chrono::milliseconds timeout) const
{
    // Rejected bodies count too, so captures() may hold fewer than `count` entries after this
    // returns true.
    return m_http.wait_for_requests(count, timeout);
}

}
