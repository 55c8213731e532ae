/*
 * Compares readings of a focused field from before and after an insertion, and expects a yes only
 * where the second shows the text at the first one's caret. Doubtful readings count as no.
 */
#include "injection/field_reading.h"

#include <gtest/gtest.h>

namespace parlavo::injection {
namespace {

using platform::FocusedText;

TEST(HoldsInsertion, ARereadFieldShowsTheTextOnlyWhereItWasInserted)
{
    // Five characters short of 4000, the length at which a reading counts as cut. "Hello world"
    // may then show as just "Hello", whereas "Hello th", ending at 8, was not cut and is refused.
    std::string const long_text(3995, 'a');
    struct Case {
        std::string_view name;
        std::optional<FocusedText> before;
        std::string inserted;
        std::optional<FocusedText> after;
        bool holds;
    };
    // Carets count UTF-16 units, so the one after 😀 stands at 2. The caret of the second reading
    // does not decide: 5 and 19 both pass. Without a first reading, the field must equal the
    // inserted text exactly.
    Case const cases[] = {
        {"at the caret", FocusedText{"Hello world.", 12}, " Again.", FocusedText{"Hello world. Again.", 19}, true},
        {"before the text after the caret", FocusedText{"abcd", 2}, "X", FocusedText{"abXcd", 3}, true},
        {"in place of a selection", FocusedText{"Dear Bob, thanks", 5}, "Ann", FocusedText{"Dear Ann, thanks", 5},
         true},
        {"caret not moved by the insertion", FocusedText{"Hello", 5}, " there", FocusedText{"Hello there", 5}, true},
        {"after a character outside the basic plane", FocusedText{"😀 ok", 2}, "!", FocusedText{"😀! ok", 3}, true},
        {"reading cut inside the inserted text", FocusedText{long_text, 3995}, "Hello world",
         FocusedText{long_text + "Hello", 4000}, true},
        {"field that was empty holds only the text", std::nullopt, "Again.", FocusedText{"Again.", 6}, true},
        // The same words right after the caret were there before: the field did not change.
        {"unchanged field", FocusedText{"abcxyz", 3}, "xyz", FocusedText{"abcxyz", 3}, false},
        {"changed before the caret", FocusedText{"Hello", 5}, "!", FocusedText{"Hallo!", 6}, false},
        {"other text at the caret", FocusedText{"Hello", 5}, " there", FocusedText{"Hello you", 9}, false},
        {"unreadable afterwards", FocusedText{"Hello", 5}, " there", std::nullopt, false},
        {"unreadable before, field holds more", std::nullopt, "Again.", FocusedText{"Old. Again.", 11}, false},
        {"no caret before", FocusedText{"Hello", std::nullopt}, " there", FocusedText{"Hello there", 11}, false},
        {"caret at the cap before", FocusedText{long_text + "bbbbb", 4000}, "X", FocusedText{long_text + "bbbbX", 4000},
         false},
        {"short reading ending inside the text", FocusedText{"Hello", 5}, " there", FocusedText{"Hello th", 8}, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(holds_insertion(c.before, c.inserted, c.after), c.holds);
    }
}

}
}
