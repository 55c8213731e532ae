/*
 * Pins the text debug_optional gives for absent, empty and filled optional strings.
 */
#include "text/debug_form.h"

#include <gtest/gtest.h>

namespace parlavo::text {
namespace {

TEST(DebugOptional, TellsAbsentFromEmptyAndEscapes)
{
    struct Case {
        std::string_view name;
        std::optional<std::string> value;
        std::string_view shown;
    };
    // The raw strings show the output character by character: one backslash in the path must come
    // out as two, and a line feed as a backslash and an n.
    Case const cases[] = {
        {"absent", std::nullopt, "None"},
        {"empty", "", R"(Some(""))"},
        {"windows path", R"(C:\Apps\Code.exe)", R"(Some("C:\\Apps\\Code.exe"))"},
        {"quotes and line feed", "say \"hi\"\n", R"(Some("say \"hi\"\n"))"},
        {"non-ascii letters stay as they are", "/opt/ação", R"(Some("/opt/ação"))"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(debug_optional(c.value), c.shown);
    }
}

}
}
