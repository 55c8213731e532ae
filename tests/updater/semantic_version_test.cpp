/*
 * Checks parsing and ordering of semantic versions through pairs whose order is known. The
 * ordering cases go from the plain numbers to the rules for pre-release identifiers, and the last
 * test lists texts that must not parse.
 */
#include "updater/semantic_version.h"

#include <gtest/gtest.h>

namespace parlavo::updater {
namespace {

// A text that does not parse is recorded as a failure and replaced by a default version, so the
// test goes on without reading an empty result.
SemanticVersion version(std::string_view text)
{
    auto parsed = SemanticVersion::parse(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(SemanticVersion{});
}

TEST(SemanticVersion, OrdersByPrecedence)
{
    struct Case {
        std::string_view name;
        std::string_view lower;
        std::string_view higher;
    };
    // As text "0.1.9" would come after "0.1.10". The last pair begins at 2 to the power of 32,
    // which a 32-bit field could not hold.
    Case const cases[] = {
        {"patch", "0.1.47", "0.1.48"},
        {"numbers, not text", "0.1.9", "0.1.10"},
        {"minor over patch", "0.1.99", "0.2.0"},
        {"major over minor", "0.99.0", "1.0.0"},
        {"pre-release before its release", "0.1.48-beta.1", "0.1.48"},
        {"pre-release after the release before", "0.1.47", "0.1.48-alpha"},
        {"longer pre-release after its prefix", "1.0.0-alpha", "1.0.0-alpha.1"},
        {"numeric identifier before text", "1.0.0-alpha.1", "1.0.0-alpha.beta"},
        {"numeric identifiers as numbers", "1.0.0-beta.2", "1.0.0-beta.11"},
        {"text identifiers in ASCII order", "1.0.0-RC.1", "1.0.0-beta"},
        {"beyond 32 bits", "4294967296.0.0", "4294967297.0.0"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LT(version(c.lower), version(c.higher));
        EXPECT_GT(version(c.higher), version(c.lower));
    }
}

TEST(SemanticVersion, EqualIgnoringBuildAndPrefix)
{
    EXPECT_EQ(version("0.1.47"), version("0.1.47"));
    EXPECT_EQ(version("0.1.47+build.5"), version("0.1.47"));
    EXPECT_EQ(version("v0.1.47"), version("0.1.47"));
}

TEST(SemanticVersion, RefusesWhatIsNotAVersion)
{
    // One leading "v" is accepted above, but two are not. The last text starts with 2 to the power
    // of 64, one more than an unsigned 64-bit number can hold, and must be refused and not wrap to
    // 0.
    for (auto const text : {"", "0.1", "0.1.47.1", "01.1.1", "0.01.1", "0.1.x", "0.1.-1", "0.1.47-", "0.1.47-beta..1",
                            "0.1.47-01", "0.1.47+", "0.1.47 ", " 0.1.47", "vv0.1.47", "18446744073709551616.0.0"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(SemanticVersion::parse(text).has_value());
    }
}

}
}
