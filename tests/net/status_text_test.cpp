/*
 * Checks a table of status codes against the exact line that status_text gives, and reason_phrase
 * for one known and one unknown code.
 */
#include "net/status_text.h"

#include <gtest/gtest.h>

namespace parlavo::net {
namespace {

TEST(StatusText, CodeAndReasonFromOwnTable)
{
    struct Case {
        int code;
        std::string_view text;
    };
    // The last five show the fallback: a code without an entry keeps its number and gets a fixed
    // placeholder. That includes 418, and values outside the usual range such as 0 and 600.
    Case const cases[] = {
        {100, "100 Continue"},
        {200, "200 OK"},
        {202, "202 Accepted"},
        {204, "204 No Content"},
        {302, "302 Found"},
        {400, "400 Bad Request"},
        {401, "401 Unauthorized"},
        {404, "404 Not Found"},
        {422, "422 Unprocessable Content"},
        {429, "429 Too Many Requests"},
        {500, "500 Internal Server Error"},
        {502, "502 Bad Gateway"},
        {503, "503 Service Unavailable"},
        {511, "511 Network Authentication Required"},
        {499, "499 <unknown status code>"},
        {418, "418 <unknown status code>"},
        {299, "299 <unknown status code>"},
        {600, "600 <unknown status code>"},
        {0, "0 <unknown status code>"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(status_text(c.code), c.text);
    }
    EXPECT_EQ(reason_phrase(401), "Unauthorized");
    EXPECT_EQ(reason_phrase(499), std::nullopt);
}

}
}
