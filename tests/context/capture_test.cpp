/*
 * Checks what is read from the desktop before a dictation: the text around the caret and the
 * selected text. capture_field_context gets an accessibility service and an executor and is
 * awaited; every failure to read must end as an empty result. capture_selected_text is an ordinary
 * call that weighs the focused field, the primary selection and the window class against each
 * other. Fakes stand for the desktop, so each case sets up its own combination and also checks
 * what was logged and that the clipboard was left alone.
 */
#include <boost/asio/thread_pool.hpp>
#include <gtest/gtest.h>

#include "context/field_context.h"
#include "context/selection.h"
#include "support/fake_desktop.h"
#include "support/log_capture.h"
#include "support/run_awaitable.h"

namespace parlavo::context {
namespace {

using Field = testing::FakeAccessibility::Field;

// An accessibility service whose reads throw, as a misbehaving backend might.
class ThrowingAccessibility final : public platform::Accessibility {
public:
    // Throws instead of returning an empty optional, which tests the other way a read can fail.
    // The case using it still expects no window, so the exception must not escape from the
    // capture.
    std::optional<platform::FocusedText> focused_text_with_caret() override { throw std::runtime_error("bus gone"); }
    std::optional<std::string> focused_element_text() override { throw std::runtime_error("bus gone"); }
    std::optional<std::string> selected_text() override { throw std::runtime_error("bus gone"); }
    platform::AccessibilityInsertion insert_at_caret(std::string const&, std::int64_t) override
    {
        return platform::AccessibilityUnsupported{};
    }
};

TEST(CaptureFieldContext, WindowOfTheFocusedFieldOrNone)
{
    std::string const text = "Dear Ana,\nthe quarterly numbers are attached.\n";
    auto field_with_text = std::make_shared<testing::FakeAccessibility>();
    // Equal start and end mean a caret without a selection. Offset 10 is the start of the second
    // line, after the nine characters of "Dear Ana," and the line feed.
    field_with_text->set_focused(Field{.text = text, .selection_start = 10, .selection_end = 10});
    auto no_field = std::make_shared<testing::FakeAccessibility>();
    auto failing = std::make_shared<testing::FakeAccessibility>();
    failing->set_focused(Field{.text = text});
    // This service does have a focused field with text, so an empty result can come only from the
    // failure set on the next line.
    failing->fail_with("no accessibility bus");

    struct Case {
        std::string_view name;
        std::shared_ptr<platform::Accessibility> accessibility;
        std::optional<ContextWindow> window;
    };
    // The window loses the final line feed, which leaves 45 characters; at four characters a
    // token, rounded down, that gives the estimate of 11.
    Case const cases[] = {
        {"focused field", field_with_text,
         ContextWindow{.text = "Dear Ana,\nthe quarterly numbers are attached.", .estimated_tokens = 11}},
        {"nothing focused", no_field, std::nullopt},
        {"service failing", failing, std::nullopt},
        {"read throwing", std::make_shared<ThrowingAccessibility>(), std::nullopt},
    };
    // One pool serves all the cases, so it has to outlive the loop; it is joined once the last
    // capture has returned.
    boost::asio::thread_pool pool(1);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(testing::run_awaitable(capture_field_context(c.accessibility, pool.get_executor())), c.window);
    }
    pool.join();
}

TEST(CaptureSelectedText, FieldSelectionOrPrimarySelectionWithoutTouchingTheClipboard)
{
    struct Case {
        std::string_view name;
        // Empty means that no field can be read, which is when the primary selection may be used
        // instead.
        std::optional<Field> field;
        std::optional<std::string> primary;
        std::optional<std::string> window_class;
        std::optional<std::string> selected;
        std::string log;
    };
    // A readable field decides alone: offsets 5 to 9 of "pick this word" give "this", and a field
    // without a selection gives nothing even though "elsewhere" is highlighted. Without such a
    // field the primary selection counts, unless the window class is a terminal's. The logged
    // length is in characters, so "Olá mundo" is 9 although it takes 10 bytes in UTF-8.
    Case const cases[] = {
        {"the field's own selection first", Field{.text = "pick this word", .selection_start = 5, .selection_end = 9},
         "elsewhere", "Gedit", "this", "capture_selected_text: captured 4 chars"},
        // What another program still has highlighted is not the field's selection.
        {"readable field without a selection", Field{.text = "no selection here"}, "elsewhere", "Gedit", std::nullopt,
         "capture_selected_text: no selection detected"},
        {"primary selection without a readable field", std::nullopt, "Olá mundo", "Gedit", "Olá mundo",
         "capture_selected_text: captured 9 chars"},
        {"primary selection of a window of unknown class", std::nullopt, "Olá mundo", std::nullopt, "Olá mundo",
         "capture_selected_text: captured 9 chars"},
        {"spaces are a selection", std::nullopt, "   ", "Gedit", "   ", "capture_selected_text: captured 3 chars"},
        {"an empty primary selection is none", std::nullopt, "", "Gedit", std::nullopt,
         "capture_selected_text: no selection detected"},
        {"nothing selected anywhere", Field{.text = "plain"}, std::nullopt, "Gedit", std::nullopt,
         "capture_selected_text: no selection detected"},
        // A terminal's paste does not replace its highlighted output: the output would be
        // typed at the prompt ahead of the dictation, and its line break would run it.
        {"highlighted terminal output", std::nullopt, "rm -rf build\n", "Gnome-terminal", std::nullopt,
         "capture_selected_text: no selection detected"},
        {"highlighted output of another terminal", std::nullopt, "make\n", "XTerm", std::nullopt,
         "capture_selected_text: no selection detected"},
        {"a terminal's readable field keeps its own selection",
         Field{.text = "$ git status", .selection_start = 2, .selection_end = 5}, "git", "konsole", "git",
         "capture_selected_text: captured 3 chars"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        testing::FakeAccessibility accessibility;
        accessibility.set_focused(c.field);
        testing::FakeClipboard clipboard;
        // Known contents that a capture working by way of copy and paste would disturb.
        clipboard.set_text("the user's clipboard");
        clipboard.set_selection(c.primary);
        testing::LogCapture logs;

        EXPECT_EQ(capture_selected_text(accessibility, clipboard, c.window_class), c.selected);

        EXPECT_TRUE(logs.contains(devlog::Level::Info, c.log));
        // Checked besides the contents because a capture that overwrote the clipboard and then
        // restored it would leave the same text behind.
        EXPECT_TRUE(clipboard.written().empty());
        EXPECT_EQ(clipboard.read_text(), "the user's clipboard");
    }
}

}
}
