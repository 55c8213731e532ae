#include "context/field_context.h"
#include "context/selection.h"

#include <boost/asio/thread_pool.hpp>
#include <gmock/gmock.h>

#include "desktop_injection/injection_desktop.h"
#include "support/result_assertions.h"
#include "support/run_awaitable.h"

namespace parlavo::desktop_injection {
namespace {

using parlavo::testing::TestSelectionOwner;
using ::testing::IsEmpty;

// The selection is read at the start of a dictation, while the user's hands are still on
// the keyboard: no key may reach the target (a copy shortcut would interrupt a program in a
// terminal) and the user's clipboard stays theirs. Before each row the user had highlighted
// text in another program, which still holds the desktop's primary selection unless the
// target's own selection took it: that text is no selection of the target's field, and a
// dictation that took it would write it into the field in front of its own text.
TEST_F(DesktopInjectionTest, SelectedTextIsReadWithoutKeysAndWithoutTheClipboard)
{
    struct Case {
        std::string_view name;
        TextTargetProcess::Options target;
        std::optional<std::string> selected;
    };
    Case const cases[] = {
        {.name = "words selected in the entry",
         .target = {.entry_text = "Dear Bob, thanks", .selection = std::pair{5, 8}},
         .selected = "Bob"},
        {.name = "lines selected in the text view",
         .target = {.view_text = "first line\nsecond line", .focus = Widget::View, .selection = std::pair{6, 17}},
         .selected = "line\nsecond"},
        {.name = "only spaces, returned as they are",
         .target = {.entry_text = "a   b", .selection = std::pair{1, 4}},
         .selected = "   "},
        {.name = "nothing selected", .target = {.entry_text = "nothing chosen", .caret = 3}, .selected = std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TestSelectionOwner highlighted_elsewhere("PRIMARY", {{"UTF8_STRING", {"UTF8_STRING", 8, "elsewhere"}}});
        auto target = start_target(c.target);
        ASSERT_TRUE(target);
        ASSERT_TRUE(accessible_field_reads(focused_text(c.target)));
        TestSelectionOwner user_clipboard("CLIPBOARD", {{"UTF8_STRING", {"UTF8_STRING", 8, "the user's"}}});

        EXPECT_EQ(context::capture_selected_text(m_accessibility, *m_clipboard, std::nullopt), c.selected);

        ASSERT_OK_AND_ASSIGN(auto const keys, target->key_presses());
        EXPECT_THAT(keys, IsEmpty());
        EXPECT_TRUE(user_clipboard.owns());
        EXPECT_THAT(user_clipboard.requested(), IsEmpty());
    }
}

// A program that the accessibility service cannot read still publishes what the user
// highlighted in it as the desktop's primary selection. Only the program in front counts:
// the text another program still has highlighted is not what the user selected here.
TEST_F(DesktopInjectionTest, WithoutAccessibilityThePrimarySelectionOfTheProgramInFrontIsRead)
{
    struct Case {
        std::string_view name;
        TextTargetProcess::Options target;
        std::optional<std::string> selected;
    };
    Case const cases[] = {
        {.name = "selected in the program in front",
         .target = {.view_text = "first line\nsecond line", .focus = Widget::View, .selection = std::pair{6, 17}},
         .selected = "line\nsecond"},
        {.name = "highlighted in another program only",
         .target = {.view_text = "first line\nsecond line", .focus = Widget::View, .caret = 3},
         .selected = std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TestSelectionOwner highlighted_elsewhere("PRIMARY", {{"UTF8_STRING", {"UTF8_STRING", 8, "elsewhere"}}});
        auto target = start_target(c.target);
        ASSERT_TRUE(target);

        EXPECT_EQ(context::capture_selected_text(m_no_accessibility, *m_clipboard, std::nullopt), c.selected);
        ASSERT_OK_AND_ASSIGN(auto const keys, target->key_presses());
        EXPECT_THAT(keys, IsEmpty());
    }
}

TEST_F(DesktopInjectionTest, FieldContextIsTheTextAroundTheCaret)
{
    std::string const notes = "Meeting notes\n\n\n\nAgenda: the budget review\n  ";
    auto target = start_target({.view_text = notes, .focus = Widget::View, .caret = 20});
    ASSERT_TRUE(target);
    ASSERT_TRUE(accessible_field_reads(notes));
    boost::asio::thread_pool blocking(1);
    auto accessibility = std::make_shared<platform::linux::AtspiAccessibility>(
        testing::test_atspi_timings({.call_limit = 3s, .search_limit = 6s}), testing::accessibility_helper_path);

    auto const context =
        parlavo::testing::run_awaitable(context::capture_field_context(accessibility, blocking.get_executor()), 30s);

    ASSERT_TRUE(context.has_value());
    EXPECT_EQ(context->text, "Meeting notes\n\n\nAgenda: the budget review");
    EXPECT_EQ(context->estimated_tokens, context->text.size() / 4);
    blocking.join();
}

}
}
