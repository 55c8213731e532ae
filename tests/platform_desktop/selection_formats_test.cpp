/*
 * Checks the Latin-1 and UTF-8 conversions and the choice of the text format out of clipboard
 * content, on plain strings.
 */
#include "platform/linux/selection_formats.h"

#include <gtest/gtest.h>

namespace parlavo::platform::linux {
namespace {

TEST(SelectionFormats, Latin1FromUtf8ReplacesWhatItCannotHold)
{
    struct Case {
        std::string_view name;
        std::string_view utf8;
        std::string_view latin1;
    };
    // In the last case 0xff can start no UTF-8 character and 0xc3 lacks its second byte, so each
    // becomes one mark. The literal is split there because the letter b would otherwise be read as
    // a further hex digit.
    Case const cases[] = {
        {.name = "ASCII", .utf8 = "paste me\n", .latin1 = "paste me\n"},
        {.name = "Latin-1 letters", .utf8 = "café ß ÿ", .latin1 = "caf\xe9 \xdf \xff"},
        {.name = "beyond Latin-1, one mark each", .utf8 = "€ ✓ 🎤", .latin1 = "? ? ?"},
        {.name = "invalid and cut sequences",
         .utf8 = "a\xff"
                 "b\xc3",
         .latin1 = "a?b?"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(latin1_from_utf8(c.utf8), c.latin1);
    }
    // Latin-1 bytes are code points 1 to 255 here, so the way to UTF-8 and back must lose nothing.
    std::string every_byte;
    for (int byte = 1; byte < 256; ++byte)
        every_byte.push_back(static_cast<char>(byte));
    EXPECT_EQ(latin1_from_utf8(utf8_from_latin1(every_byte)), every_byte);
}

TEST(SelectionFormats, TextOfPrefersUtf8WhateverTheOrder)
{
    ClipboardContent const content{.formats = {
                                       {"image/png", "png"},
                                       {"STRING", "caf\xe9"},
                                       {"UTF8_STRING", "café ✓"},
                                   }};
    EXPECT_EQ(text_of(content), "café ✓");
    EXPECT_EQ(text_of(ClipboardContent{.formats = {{"STRING", "caf\xe9"}}}), "café");
    EXPECT_EQ(text_of(ClipboardContent{.formats = {{"image/png", "png"}}}), std::nullopt);
}

}
}
