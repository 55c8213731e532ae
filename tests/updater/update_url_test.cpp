/*
 * Checks which update URLs are accepted: https with a host, in either case of the scheme, and
 * plain http only for a loopback address when the caller allows it for testing.
 */
#include "updater/update_url.h"

#include <gtest/gtest.h>

namespace parlavo::updater {
namespace {

TEST(UpdateUrl, HttpsOnlyWithLoopbackHttpForTests)
{
    struct Case {
        std::string_view name;
        std::string_view url;
        LoopbackHttp loopback;
        bool accepted;
    };
    // In the user name case the host is what follows the "@", downloads.example, and in the
    // subdomain case the host only begins with the loopback address. Both would pass a check of
    // how the URL starts, so the parsed host has to be compared whole.
    Case const cases[] = {
        {"https", "https://downloads.example/updates/latest.json", LoopbackHttp::Refuse, true},
        {"https in capitals", "HTTPS://downloads.example/x", LoopbackHttp::Refuse, true},
        {"plain http", "http://downloads.example/updates/latest.json", LoopbackHttp::Refuse, false},
        {"plain http even for tests", "http://downloads.example/x", LoopbackHttp::AllowForTesting, false},
        {"loopback http outside tests", "http://127.0.0.1:8080/x", LoopbackHttp::Refuse, false},
        {"loopback http in tests", "http://127.0.0.1:8080/x", LoopbackHttp::AllowForTesting, true},
        {"IPv6 loopback in tests", "http://[::1]:8080/x", LoopbackHttp::AllowForTesting, true},
        {"loopback as user name", "http://127.0.0.1@downloads.example/x", LoopbackHttp::AllowForTesting, false},
        {"loopback as subdomain", "http://127.0.0.1.downloads.example/x", LoopbackHttp::AllowForTesting, false},
        {"other scheme", "file:///tmp/latest.json", LoopbackHttp::AllowForTesting, false},
        {"no host", "https:///latest.json", LoopbackHttp::Refuse, false},
        {"no scheme", "downloads.example/latest.json", LoopbackHttp::Refuse, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const checked = check_update_url(c.url, "The update endpoint", c.loopback);
        EXPECT_EQ(checked.has_value(), c.accepted);
        // Every refusal gives the same message, which opens with the label passed as the second
        // argument and quotes the URL unchanged.
        if (!checked.has_value())
            EXPECT_EQ(checked.error().to_string(),
                      fmt::format("The update endpoint \"{}\" is not an https URL", c.url));
    }
}

}
}
