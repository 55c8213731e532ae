/*
 * Pins down how a shortcut string is split into modifiers and one key, and how the result is
 * spelled when written back. Most checks are rows of two tables, one of accepted and one of
 * refused spellings, each walked by a single test. Between them, one test looks at the parsed
 * parts directly, and another runs a shared list of key names through several modifier prefixes. A
 * new spelling usually needs only a new row.
 */
#include "platform/shortcut.h"

#include <string>
#include <string_view>
#include <variant>

#include <gtest/gtest.h>

#include "support/result_assertions.h"
#include "support/shortcut_key_names.h"

namespace parlavo::platform {
namespace {

// The text form is one fixed spelling per shortcut: aliases collapse, letters become upper case
// and modifiers take a set order, so "Shift+Alt+Control+Return" becomes "Ctrl+Alt+Shift+Enter".
struct Accepted {
    std::string_view name;
    std::string_view input;
    std::string_view text;  // the record's own spelling
};

// The settings page writes "CmdOrCtrl", "Shift", "Alt" and the browser's key names, the key
// upper-cased; older or hand-edited settings use the other spellings.
Accepted const accepted[] = {
    {.name = "the default", .input = "F9", .text = "F9"},
    {.name = "function key in lower case", .input = "f9", .text = "F9"},
    {.name = "last function key", .input = "F24", .text = "F24"},
    {.name = "long control name", .input = "CommandOrControl+Shift+Space", .text = "Ctrl+Shift+Space"},
    {.name = "settings page form", .input = "CmdOrCtrl+Shift+D", .text = "Ctrl+Shift+D"},
    {.name = "names in any case", .input = "cmdorctrl+SHIFT+d", .text = "Ctrl+Shift+D"},
    {.name = "modifiers in any order", .input = "Shift+Alt+Control+Return", .text = "Ctrl+Alt+Shift+Enter"},
    {.name = "alt and space", .input = "Alt+Space", .text = "Alt+Space"},
    {.name = "option and meta", .input = "Option+Meta+ArrowUp", .text = "Alt+Super+ArrowUp"},
    {.name = "short arrow name", .input = "Super+Left", .text = "Super+ArrowLeft"},
    {.name = "short escape and delete", .input = "Ctrl+Esc", .text = "Ctrl+Escape"},
    {.name = "delete abbreviated", .input = "Ctrl+Alt+Del", .text = "Ctrl+Alt+Delete"},
    {.name = "page keys", .input = "Alt+PageDown", .text = "Alt+PageDown"},
    {.name = "digit", .input = "Alt+1", .text = "Alt+1"},
    {.name = "shifted punctuation as the browser reports it", .input = "Shift+!", .text = "Shift+!"},
    {.name = "slash", .input = "Ctrl+/", .text = "Ctrl+/"},
    {.name = "plus as the key", .input = "Shift++", .text = "Shift++"},
    {.name = "character beyond ASCII", .input = "Alt+\xc3\x87", .text = "Alt+\xc3\x87"},
    {.name = "named key alone", .input = "Tab", .text = "Tab"},
};

TEST(ParseShortcut, AcceptedFormsReadBackFromTheirTextForm)
{
    for (auto const& row : accepted) {
        SCOPED_TRACE(row.name);
        ASSERT_OK_AND_ASSIGN(auto const shortcut, parse_shortcut(row.input));
        EXPECT_EQ(shortcut.text(), row.text);
        // The text form must itself be accepted and mean the same shortcut. "Shift++" is the
        // delicate row: the first plus separates and the second is the key, both times.
        ASSERT_OK_AND_ASSIGN(auto const again, parse_shortcut(shortcut.text()));
        EXPECT_EQ(again, shortcut);
    }
}

TEST(ParseShortcut, KeepsModifiersAndKeyApart)
{
    ASSERT_OK_AND_ASSIGN(auto const shortcut, parse_shortcut("CmdOrCtrl+Shift+D"));
    // "CmdOrCtrl" sets control and leaves super alone.
    EXPECT_EQ(shortcut.modifiers, (Modifiers{.control = true, .alt = false, .shift = true, .super = false}));
    // The key is held by kind: a plain character as its upper-case code point, a function key as
    // its number. "F9" is therefore not mistaken for a character, and it needs no modifier.
    EXPECT_EQ(shortcut.key, ShortcutKey(U'D'));
    ASSERT_OK_AND_ASSIGN(auto const f9, parse_shortcut("F9"));
    EXPECT_EQ(f9.modifiers, Modifiers{});
    EXPECT_EQ(f9.key, ShortcutKey(FunctionKey{9}));
}

// The settings page stores these names after the modifiers it writes; each must come back
// as a named key of its own, not as a refusal the program would replace by its default.
TEST(ParseShortcut, EveryNamedKeyOfTheSettingsPageIsAKey)
{
    for (auto const& name : testing::shortcut_key_names()) {
        SCOPED_TRACE(name);
        // The second prefix is not in the order of the text form, so the name must also survive
        // the modifiers being rearranged.
        for (auto const* modifiers : {"CmdOrCtrl+", "CmdOrCtrl+Shift+Alt+", "Alt+"}) {
            ASSERT_OK_AND_ASSIGN(auto const shortcut, parse_shortcut(modifiers + name));
            EXPECT_TRUE(std::holds_alternative<NamedKey>(shortcut.key));
            // The plus in front makes the match cover the whole key name: for "Up", a text ending
            // in "+ArrowUp" would not pass.
            EXPECT_TRUE(shortcut.text().ends_with("+" + name)) << shortcut.text();
        }
    }
}

// The message is compared in full, so rewording one in the parser means changing its row here.
struct Refused {
    std::string_view name;
    std::string_view input;
    std::string_view message;
};

// Several rows sit next to an accepted form. Function keys run from F1 to F24 with no leading
// zero, and spaces are not trimmed, so ' A' is quoted with its space. "Ctrl+" and "Ctrl++A" are
// refused although "Shift++" is valid, as a plus is a key only at the very end, after a separator.
// A repeated modifier is found by meaning and not by spelling: "Ctrl+Control+A" fails, and the
// message quotes the second name as it was typed.
Refused const refused[] = {
    {.name = "empty", .input = "", .message = "the shortcut is empty"},
    {.name = "the Fn key, which no X key is", .input = "fn", .message = "unknown key 'fn'"},
    {.name = "unknown key", .input = "Ctrl+Foo", .message = "unknown key 'Foo'"},
    {.name = "function key past 24", .input = "F25", .message = "unknown key 'F25'"},
    {.name = "function key zero", .input = "F0", .message = "unknown key 'F0'"},
    {.name = "function key with a leading zero", .input = "F09", .message = "unknown key 'F09'"},
    {.name = "space left around a name", .input = "Ctrl+ A", .message = "unknown key ' A'"},
    {.name = "control character", .input = "Ctrl+\x01", .message = "unknown key '\x01'"},
    {.name = "malformed UTF-8", .input = "Ctrl+\xff", .message = "unknown key '\xff'"},
    {.name = "unknown modifier", .input = "Hyper+A", .message = "unknown modifier 'Hyper'"},
    {.name = "modifiers only", .input = "Ctrl+Shift", .message = "no key after the modifier 'Shift'"},
    {.name = "trailing plus", .input = "Ctrl+", .message = "no key after the last '+'"},
    {.name = "leading plus", .input = "+A", .message = "an empty name between two '+'"},
    {.name = "doubled plus inside", .input = "Ctrl++A", .message = "an empty name between two '+'"},
    {.name = "two keys", .input = "A+B", .message = "only the last name may be a key, not 'A'"},
    {.name = "key before a modifier", .input = "F9+Ctrl", .message = "only the last name may be a key, not 'F9'"},
    {.name = "one modifier twice", .input = "Ctrl+Control+A", .message = "the modifier 'Control' is given twice"},
};

TEST(ParseShortcut, RefusedFormsNameTheWrongPart)
{
    for (auto const& row : refused) {
        SCOPED_TRACE(row.name);
        auto const result = parse_shortcut(row.input);
        // Has to stop the test on a parse that succeeds, because error() below may only be read
        // from a failed result.
        ASSERT_ERROR(result);
        EXPECT_EQ(result.error(), row.message);
    }
}

}
}
