/*
 * Pins how split_lines cuts a text at line feeds and which carriage returns it drops.
 */
#include "text/lines.h"

#include <gtest/gtest.h>

namespace parlavo::text {
namespace {

TEST(SplitLines, DropsLineEndsOfBothKinds)
{
    struct Case {
        std::string_view name;
        std::string_view text;
        std::vector<std::string_view> lines;
    };
    // In "empty lines kept", the "\r\n" after the first line gives one empty line and the next
    // "\n" another, so four lines result.
    Case const cases[] = {
        {"empty", "", {}},
        {"no line end", "one", {"one"}},
        {"final line end starts nothing", "one\ntwo\n", {"one", "two"}},
        {"carriage returns dropped", "one\r\ntwo\r\n", {"one", "two"}},
        {"empty lines kept", "one\n\r\n\ntwo", {"one", "", "", "two"}},
        {"lone carriage return inside a line kept", "on\re\n", {"on\re"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(split_lines(c.text), c.lines);
    }
}

}
}
