/*
 * Checks two helpers for deep links: one masks the query and fragment values of a URL before it is
 * logged, the other picks the program's own links out of the command line. Masking is driven by a
 * table of URLs and their logged forms. The argument tests compare the whole resulting list, so
 * both a wrong pick and a changed order fail.
 */
#include "platform/deep_link_url.h"

#include <array>

#include <gtest/gtest.h>

namespace parlavo::platform {
namespace {

struct MaskCase {
    std::string_view name;
    std::string_view url;
    std::string_view logged;
};

// Keys stay readable and each non-empty value becomes ***. An item without an equals sign is
// masked whole, since it could itself be the secret. A value starts at the first equals sign, so
// "k=b64==" gives "k=***". Once the fragment has begun, a question mark is ordinary text:
// "#k=v?x=y" is one item and gives "#k=***".
MaskCase const mask_cases[] = {
    {.name = "callback code and state",
     .url = "parlavo://auth/callback?code=abc123&state=xyz",
     .logged = "parlavo://auth/callback?code=***&state=***"},
    {.name = "tokens in the fragment",
     .url = "parlavo://auth/callback#access_token=eyJ&refresh_token=r1&type=x",
     .logged = "parlavo://auth/callback#access_token=***&refresh_token=***&type=***"},
    {.name = "query and fragment", .url = "parlavo://a?code=c#token=t", .logged = "parlavo://a?code=***#token=***"},
    {.name = "question mark inside the fragment", .url = "parlavo://a#k=v?x=y", .logged = "parlavo://a#k=***"},
    {.name = "item without a key is masked whole", .url = "parlavo://a?s3cr3t&k=v", .logged = "parlavo://a?***&k=***"},
    {.name = "bare fragment", .url = "https://example.com/p#s3cr3t", .logged = "https://example.com/p#***"},
    {.name = "value holding equals signs", .url = "parlavo://a?k=b64==", .logged = "parlavo://a?k=***"},
    {.name = "empty value shows as empty", .url = "parlavo://a?k=&j=1", .logged = "parlavo://a?k=&j=***"},
    {.name = "empty query and fragment", .url = "parlavo://a?#", .logged = "parlavo://a?#"},
    {.name = "no query", .url = "parlavo://auth/callback", .logged = "parlavo://auth/callback"},
};

TEST(MaskUrlForLog, HidesEveryQueryAndFragmentValue)
{
    for (auto const& c : mask_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mask_url_for_log(c.url), c.logged);
    }
}

TEST(DeepLinkUrlsFromArgs, KeepsOnlyLinksOfTheProgramsSchemeInOrder)
{
    std::array<char const*, 8> const args{"/usr/bin/parlavo", "parlavo://auth/callback?code=1",
                                          "--flag",           "https://example.com",
                                          "PARLAVO://open",   "parlavo",
                                          "parlavox://a",     "parlavo:"};
    EXPECT_EQ(deep_link_urls_from_args(args),
              (std::vector<std::string>{"parlavo://auth/callback?code=1", "PARLAVO://open", "parlavo:"}));
}

TEST(DeepLinkUrlsFromArgs, ProgramNameIsNeverALink)
{
    // Element 0 is skipped by position, even when it looks like a link.
    std::array<char const*, 1> const args{"parlavo://pretend"};
    EXPECT_TRUE(deep_link_urls_from_args(args).empty());
}

}
}
