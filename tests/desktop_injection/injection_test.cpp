#include "desktop_injection/injection_desktop.h"

#include <gmock/gmock.h>

#include "support/result_assertions.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace parlavo::desktop_injection {
namespace {

using parlavo::testing::eventually;
using parlavo::testing::SelectionData;
using parlavo::testing::TestRequestor;
using parlavo::testing::TestSelectionOwner;
using parlavo::testing::TestWindow;
using platform::Key;
using platform::KeyDirection;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Contents = TextTargetProcess::Contents;

// What the user had copied in another program before dictating.
SelectionData const copied_text{"UTF8_STRING", 8, "copied before the dictation"};

// Bytes as an image has them: a PNG signature, zeros and every other value.
std::string image_bytes(std::size_t size)
{
    std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    for (std::size_t i = 0; bytes.size() < size; ++i)
        bytes.push_back(static_cast<char>((i * 131) & 0xFF));
    return bytes;
}

// A key press as the window receives it: the key, and the modifiers held at that moment.
struct SeenKey {
    KeySym symbol;
    unsigned int modifiers;
    bool operator==(SeenKey const&) const = default;
};

void PrintTo(SeenKey const& key, std::ostream* out)
{
    *out << XKeysymToString(key.symbol) << " with modifiers " << key.modifiers;
}

// Types Ctrl+`key` into the window that has the focus, as the user does.
void press_with_control(Display* display, KeySym key)
{
    KeyCode const control = XKeysymToKeycode(display, XK_Control_L);
    KeyCode const code = XKeysymToKeycode(display, key);
    XTestFakeKeyEvent(display, control, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XTestFakeKeyEvent(display, control, False, CurrentTime);
    XSync(display, False);
}

// Either way into the field, the text lands at the caret and replaces only the selection;
// the rest of the field and the other field stay as they were.
struct FieldCase {
    std::string_view name;
    TextTargetProcess::Options target;
    std::string text;
    Contents after;
};

FieldCase const field_cases[] = {
    {.name = "caret inside the entry",
     .target = {.entry_text = "Hello world", .view_text = "untouched", .caret = 5},
     .text = ", dear",
     .after = {"Hello, dear world", "untouched"}},
    {.name = "caret inside the text view",
     .target = {.entry_text = "untouched", .view_text = "first\nsecond", .focus = Widget::View, .caret = 6},
     .text = "new ",
     .after = {"untouched", "first\nnew second"}},
    {.name = "selection in the entry",
     .target = {.entry_text = "one two three", .selection = std::pair{4, 7}},
     .text = "2",
     .after = {"one 2 three", ""}},
    {.name = "selection in the text view, text beyond ASCII",
     .target = {.view_text = "😀 alpha beta gamma", .focus = Widget::View, .selection = std::pair{8, 12}},
     .text = "délta ✓",
     .after = {"", "😀 alpha délta ✓ gamma"}},
};

TEST_F(DesktopInjectionTest, AccessibilityWritesIntoTheFieldWithoutKeysOrClipboard)
{
    for (auto const& c : field_cases) {
        SCOPED_TRACE(c.name);
        auto target = start_target(c.target);
        ASSERT_TRUE(target);
        ASSERT_TRUE(accessible_field_reads(focused_text(c.target)));
        auto const path = press_hotkey();
        TestSelectionOwner user_clipboard("CLIPBOARD", {{"UTF8_STRING", copied_text}});

        ASSERT_OK(inject(Through::Accessibility, c.text, path));

        ASSERT_OK_AND_ASSIGN(auto const contents, target->contents());
        EXPECT_EQ(contents, c.after);
        ASSERT_OK_AND_ASSIGN(auto const keys, target->key_presses());
        EXPECT_THAT(keys, IsEmpty());
        EXPECT_TRUE(user_clipboard.owns());
        EXPECT_THAT(user_clipboard.requested(), IsEmpty());
    }
}

TEST_F(DesktopInjectionTest, PasteWritesIntoTheFieldAndGivesTheClipboardTextBack)
{
    for (auto const& c : field_cases) {
        SCOPED_TRACE(c.name);
        auto target = start_target(c.target);
        ASSERT_TRUE(target);
        auto const path = press_hotkey();
        TestSelectionOwner user_clipboard("CLIPBOARD", {{"UTF8_STRING", copied_text}});

        ASSERT_OK(inject(Through::Paste, c.text, path));

        ASSERT_OK_AND_ASSIGN(auto const contents, target->contents());
        EXPECT_EQ(contents, c.after);
        ASSERT_OK_AND_ASSIGN(auto const keys, target->key_presses());
        EXPECT_THAT(keys, ElementsAre("Control_L", "v"));
        TestRequestor requestor;
        EXPECT_EQ(requestor.convert("CLIPBOARD", "UTF8_STRING"), copied_text);
    }
}

// The program that copied the image is gone by the time anyone pastes again: what is
// pasted then is our restored copy, byte for byte.
TEST_F(DesktopInjectionTest, ImageOnTheClipboardIsBackByteForByteAfterAPaste)
{
    auto target = start_target({.entry_text = "Caption: ", .caret = 9});
    ASSERT_TRUE(target);
    auto const path = press_hotkey();
    std::string const image = image_bytes(256 * 1024);
    {
        TestSelectionOwner user_clipboard("CLIPBOARD", {{"image/png", {"image/png", 8, image}}});
        ASSERT_OK(inject(Through::Paste, "a red bicycle", path));
    }

    ASSERT_OK_AND_ASSIGN(auto const contents, target->contents());
    EXPECT_EQ(contents.entry, "Caption: a red bicycle");
    TestRequestor requestor;
    EXPECT_EQ(requestor.convert("CLIPBOARD", "image/png"), (SelectionData{"image/png", 8, image}));
    EXPECT_EQ(requestor.convert("CLIPBOARD", "UTF8_STRING"), std::nullopt);
}

// The user copied a word in the target with its own shortcut, then dictated over it: the
// target is both the clipboard's owner we save from and the program we paste into.
TEST_F(DesktopInjectionTest, TextCopiedInTheTargetItselfIsBackAfterAPasteIntoIt)
{
    auto target = start_target({.entry_text = "Copied words", .selection = std::pair{0, 6}});
    ASSERT_TRUE(target);
    {
        ASSERT_OK_AND_ASSIGN(auto const keys, m_keyboard.create_synthesizer());
        ASSERT_OK(keys->send_key(Key::Control, KeyDirection::Press));
        ASSERT_OK(keys->send_key(Key::C, KeyDirection::Press));
        ASSERT_OK(keys->send_key(Key::C, KeyDirection::Release));
        ASSERT_OK(keys->send_key(Key::Control, KeyDirection::Release));
    }
    TestRequestor requestor;
    auto clipboard_text = [&] {
        auto const converted = requestor.convert("CLIPBOARD", "UTF8_STRING");
        return converted ? converted->bytes : std::string();
    };
    ASSERT_TRUE(eventually([&] { return clipboard_text() == "Copied"; })) << "the target did not copy";
    auto const path = press_hotkey();

    ASSERT_OK(inject(Through::Paste, "Dictated", path));

    ASSERT_OK_AND_ASSIGN(auto const contents, target->contents());
    EXPECT_EQ(contents.entry, "Dictated words");
    EXPECT_EQ(clipboard_text(), "Copied");
}

// A long text crosses between programs in pieces (INCR), each piece waiting for the
// receiver: here both ways between our selection owner and a real toolkit.
TEST_F(DesktopInjectionTest, LongTextCopiedInTheTargetIsBackWholeAfterAPaste)
{
    auto target = start_target({.focus = Widget::View});
    ASSERT_TRUE(target);
    auto const path = press_hotkey();
    std::string document;
    for (int line = 0; document.size() < 400 * 1024; ++line)
        document += "Line " + std::to_string(line) + " of a long document, ünïcödé included.\n";
    // The document gets into the target by our own paste.
    ASSERT_OK(inject(Through::Paste, document, path));
    ASSERT_OK_AND_ASSIGN(auto const pasted, target->contents());
    ASSERT_EQ(pasted.view.size(), document.size());
    ASSERT_EQ(pasted.view, document);

    // The user selects it all and copies it with the target's own shortcuts.
    press_with_control(m_display->get(), XK_a);
    press_with_control(m_display->get(), XK_c);
    TestRequestor requestor;
    ASSERT_TRUE(eventually([&] {
        auto const converted = requestor.convert("CLIPBOARD", "UTF8_STRING");
        return converted && converted->bytes == document;
    })) << "the target did not copy";

    ASSERT_OK(inject(Through::Paste, "Summary", path));

    ASSERT_OK_AND_ASSIGN(auto const contents, target->contents());
    EXPECT_EQ(contents.view, "Summary");
    auto const restored = requestor.convert("CLIPBOARD", "UTF8_STRING");
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->bytes.size(), document.size());
    EXPECT_TRUE(restored->bytes == document);
    EXPECT_TRUE(requestor.last_was_incremental());
}

// Terminal emulators paste on Ctrl+Shift+V, other programs on Ctrl+V. The "terminal" is a
// window of the test's own with a terminal's class, which records the keys it receives.
TEST_F(DesktopInjectionTest, PasteKeysFollowTheClassOfTheTargetWindow)
{
    constexpr unsigned int modifiers = ControlMask | ShiftMask;
    struct Case {
        std::string_view name;
        std::string window_class;
        std::vector<SeenKey> presses;
    };
    Case const cases[] = {
        {.name = "terminal emulator",
         .window_class = "XTerm",
         .presses = {{XK_Control_L, 0}, {XK_Shift_L, ControlMask}, {XK_v, ControlMask | ShiftMask}}},
        {.name = "text editor", .window_class = "Gedit", .presses = {{XK_Control_L, 0}, {XK_v, ControlMask}}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TestWindow window(*m_display, {.window_class = c.window_class, .event_mask = KeyPressMask});
        window.map();
        ASSERT_TRUE(eventually([&] {
            Window focus = None;
            int revert = 0;
            XGetInputFocus(m_display->get(), &focus, &revert);
            return focus == window.id() && m_windows.active_window() == platform::WindowId{window.id()};
        })) << "the test window did not get the focus";
        auto const path = press_hotkey();

        ASSERT_OK(inject(Through::Paste, "ls -la", path));

        std::vector<SeenKey> presses;
        auto const v_pressed = [&] {
            XEvent event;
            while (XCheckWindowEvent(m_display->get(), window.id(), KeyPressMask, &event))
                presses.push_back({XLookupKeysym(&event.xkey, 0), event.xkey.state & modifiers});
            return !presses.empty() && presses.back().symbol == XK_v;
        };
        EXPECT_TRUE(eventually(v_pressed));
        EXPECT_EQ(presses, c.presses);
    }
}

}
}
