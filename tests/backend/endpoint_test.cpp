/*
 * Checks how request addresses are joined, what a bearer request carries and which timeout a
 * client ends up with. The tests call the helpers directly and look at the returned string,
 * request or client options, and none of them sends a request.
 */
#include "backend/endpoint.h"

#include <gtest/gtest.h>

#include "deployment/values.h"

namespace parlavo::backend {
namespace {

TEST(EndpointUrl, OneSlashBetweenBaseAndPath)
{
    struct Case {
        std::string_view name;
        std::string_view base;
        std::string expected;
    };
    Case const cases[] = {
        {.name = "bare base", .base = "https://api.example", .expected = "https://api.example/v1/settings"},
        {.name = "one trailing slash", .base = "https://api.example/", .expected = "https://api.example/v1/settings"},
        {.name = "several trailing slashes",
         .base = "https://api.example///",
         .expected = "https://api.example/v1/settings"},
        {.name = "base with a path",
         .base = "https://proxy.example/api/",
         .expected = "https://proxy.example/api/v1/settings"},
        {.name = "only slashes", .base = "//", .expected = "/v1/settings"},
        {.name = "empty base", .base = "", .expected = "/v1/settings"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(endpoint_url(c.base, paths::settings), c.expected);
    }
}

TEST(EndpointUrl, HealthCheckUsesTheBuiltInHost)
{
    EXPECT_EQ(health_url(), std::string(without_trailing_slashes(deployment::api_base_url())) + "/health");
}

TEST(BearerRequest, CarriesTheTokenAsTheOnlyCredential)
{
    auto const request = bearer_request(net::HttpMethod::Get, "https://api.example/v1/credentials", "token-1");
    // Must stop the test on a mismatch, because the next line reads the first header.
    ASSERT_EQ(request.headers().size(), 1u);
    EXPECT_EQ(request.headers()[0], (net::HttpHeader{"Authorization", "Bearer token-1"}));
    EXPECT_EQ(request.body_kind(), net::HttpRequest::BodyKind::None);
}

TEST(ClientOrDefault, FallsBackToDefaultSettingsWhenTheLimitIsRefused)
{
    // A 10 s limit is kept as given, whereas 0 ms is refused and replaced by the default.
    EXPECT_EQ(client_or_default(std::chrono::seconds(10)).options().timeout, std::chrono::seconds(10));
    EXPECT_EQ(client_or_default(std::chrono::milliseconds(0)).options().timeout, net::default_request_timeout);
}

}
}
