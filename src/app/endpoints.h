#pragma once

#include <string>

#include "analytics/delivery.h"
#include "auth/hosted_auth.h"

// Where the outside services are: the values the program was built for, or loopback servers
// in tests.
namespace parlavo::app {

struct Endpoints {
    // The built-in API base URL (used when the settings name no proxy of their own).
    std::string api_base;
    // The speech service's real-time endpoint.
    std::string speech_service;
    // The API's health check, asked by the network monitor.
    std::string health;
    auth::HostedAuthEndpoint hosted_auth;
    analytics::CaptureService analytics;

    static Endpoints from_deployment(auth::Timings const& auth_timings);
};

}
