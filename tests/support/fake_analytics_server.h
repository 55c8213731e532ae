#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/scripted_http_server.h"

// A loopback stand-in for the analytics capture endpoint: POST "{base}/capture/" with a
// JSON object carrying "api_key" and "event". Every accepted body is kept in arrival order.
//
// Scripted replies on `http()` take precedence over the built-in behaviour, for failures.
// The TLS variant serves the identity the test supplies (see self_signed_certificate.h).
namespace parlavo::testing {

class FakeAnalyticsServer {
public:
    FakeAnalyticsServer();
    // On a fixed port (see ScriptedHttpServer).
    explicit FakeAnalyticsServer(std::uint16_t port);
    explicit FakeAnalyticsServer(TlsIdentity const& identity);

    // No trailing "/"; requests go to base_url() + "/capture/".
    std::string base_url() const { return m_http.base_url(); }
    ScriptedHttpServer& http() { return m_http; }

    std::vector<nlohmann::json> captures() const;
    // Waits until at least `count` requests arrived, accepted or not.
    bool wait_for_captures(std::size_t count, std::chrono::milliseconds timeout) const;

private:
    void add_routes();

    ScriptedHttpServer m_http;
};

}
