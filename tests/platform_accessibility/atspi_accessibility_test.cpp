#include "platform/linux/atspi_accessibility.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>

#include "support/accessibility_helper.h"
#include "support/log_capture.h"
#include "support/result_assertions.h"
#include "support/text_target/text_target_process.h"

namespace parlavo::platform::linux {
namespace {

using namespace std::chrono_literals;
using testing::TextTargetProcess;
using Widget = TextTargetProcess::Widget;
using Clock = std::chrono::steady_clock;

std::string const long_text = std::string(3999, 'a') + "😀" + "tail";
using testing::accessibility_helper_path;

// The helper's limits as given, and room for it to start, connect and leave under the
// sanitizers on a busy machine.
using testing::test_atspi_timings;

// Each test starts the GTK text target and works on its fields. The target joins the
// accessibility registry a moment after its window shows, so each test first waits (within
// a bound) until the focused field reads as the target's.
class AtspiAccessibilityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr || std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr)
            GTEST_SKIP() << "no display or session bus: run the tests under scripts/test-env";
    }

    std::unique_ptr<TextTargetProcess> start(TextTargetProcess::Options const& options)
    {
        auto started = TextTargetProcess::start(options);
        EXPECT_OK(started);
        return started.has_value() ? std::move(*started) : nullptr;
    }

    // True once the focused field's whole text reads as `text`.
    bool wait_for_field(std::string const& text, std::chrono::milliseconds limit = 10s)
    {
        auto const deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            if (m_accessibility.focused_element_text() == text)
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    // Checks, once every client of the test is gone, that each helper left by itself with
    // status 0: under the sanitizers a finding in the helper ends it with another status.
    struct HelpersLeftCleanly {
        ~HelpersLeftCleanly()
        {
            EXPECT_EQ(logs.count("parlavo-accessibility ended"), 0u);
            EXPECT_EQ(logs.count("parlavo-accessibility did not leave"), 0u);
        }
        testing::LogCapture logs;
    } m_helpers_left_cleanly;
    // Longer than the shipped limits: the tests run beside others on a busy machine, where
    // the target may take more than half a second to answer.
    AtspiAccessibility m_accessibility{test_atspi_timings({.call_limit = 3s, .search_limit = 6s}),
                                       accessibility_helper_path};
};

TEST_F(AtspiAccessibilityTest, ReadsTheFocusedFieldWithItsCaretInUtf16Units)
{
    struct Case {
        std::string_view name;
        TextTargetProcess::Options target;
        std::optional<FocusedText> with_caret;
        std::optional<std::string> selected;
    };
    Case const cases[] = {
        {.name = "caret after an emoji in the entry",
         .target = {.entry_text = "ab😀cd", .caret = 3},
         .with_caret = FocusedText{"ab😀cd", 4},
         .selected = std::nullopt},
        {.name = "selection in the text view starts the caret",
         .target = {.view_text = "😀 line one\nline two", .focus = Widget::View, .selection = std::pair{2, 6}},
         .with_caret = FocusedText{"😀 line one\nline two", 3},
         .selected = "line"},
        {.name = "selection made backwards reads from its start",
         .target = {.entry_text = "😀😀 abc def", .selection = std::pair{7, 3}},
         .with_caret = FocusedText{"😀😀 abc def", 5},
         .selected = "abc "},
        {.name = "long text cut before the character that straddles 4000 units",
         .target = {.view_text = long_text, .focus = Widget::View, .caret = 4004},
         .with_caret = FocusedText{std::string(3999, 'a'), 4000},
         .selected = std::nullopt},
        {.name = "empty field has no text with a caret",
         .target = {.entry_text = ""},
         .with_caret = std::nullopt,
         .selected = std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto target = start(c.target);
        ASSERT_TRUE(target);
        std::string const whole = c.target.focus == Widget::Entry ? c.target.entry_text : c.target.view_text;
        ASSERT_TRUE(wait_for_field(whole));

        auto const read = m_accessibility.focused_text_with_caret();
        ASSERT_EQ(read.has_value(), c.with_caret.has_value());
        if (read) {
            EXPECT_EQ(read->text, c.with_caret->text);
            EXPECT_EQ(read->caret, c.with_caret->caret);
        }
        EXPECT_EQ(m_accessibility.selected_text(), c.selected);
    }
}

TEST_F(AtspiAccessibilityTest, InsertsAtTheCaretReplacingOnlyTheSelection)
{
    struct Case {
        std::string_view name;
        TextTargetProcess::Options target;
        std::string inserted;
        TextTargetProcess::Contents after;
    };
    Case const cases[] = {
        {.name = "caret inside the entry",
         .target = {.entry_text = "Hello world", .view_text = "untouched", .caret = 5},
         .inserted = ", dear",
         .after = {"Hello, dear world", "untouched"}},
        {.name = "caret after an emoji in the text view",
         .target = {.entry_text = "untouched", .view_text = "😀 first\nsecond", .focus = Widget::View, .caret = 2},
         .inserted = "new ",
         .after = {"untouched", "😀 new first\nsecond"}},
        {.name = "selection in the entry",
         .target = {.entry_text = "one two three", .selection = std::pair{4, 7}},
         .inserted = "2",
         .after = {"one 2 three", ""}},
        {.name = "selection made backwards after an emoji",
         .target = {.view_text = "😀 alpha beta", .focus = Widget::View, .selection = std::pair{8, 2}},
         .inserted = "gamma ",
         .after = {"", "😀 gamma beta"}},
        {.name = "broken UTF-8 arrives as replacement characters",
         .target = {.entry_text = "[]", .caret = 1},
         .inserted = "a\xFF"
                     "b",
         .after = {"[a\uFFFDb]", ""}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto target = start(c.target);
        ASSERT_TRUE(target);
        ASSERT_TRUE(wait_for_field(c.target.focus == Widget::Entry ? c.target.entry_text : c.target.view_text));

        auto const insertion = m_accessibility.insert_at_caret(c.inserted, target->pid());
        EXPECT_TRUE(std::holds_alternative<AccessibilityInserted>(insertion));
        ASSERT_OK_AND_ASSIGN(auto const contents, target->contents());
        EXPECT_EQ(contents, c.after);
    }
}

// Each row starts with the focus on the other widget, whose text shows when the target is
// readable, and then moves it to the field under test: a field that reads as none is then
// known to be refused, not merely not yet seen.
TEST_F(AtspiAccessibilityTest, LeavesFieldsItMustNotEditAsTheyWere)
{
    struct Case {
        std::string_view name;
        TextTargetProcess::Options target;
        Widget field;
        bool other_process;
        std::optional<std::string> reads_as;
    };
    Case const cases[] = {
        {.name = "field of another process",
         .target = {.entry_text = "theirs", .view_text = "marker", .focus = Widget::View},
         .field = Widget::Entry,
         .other_process = true,
         .reads_as = "theirs"},
        {.name = "read-only entry",
         .target = {.entry_text = "fixed", .view_text = "marker", .focus = Widget::View, .read_only = true},
         .field = Widget::Entry,
         .other_process = false,
         .reads_as = "fixed"},
        {.name = "read-only text view",
         .target = {.entry_text = "marker", .view_text = "fixed\ntext", .read_only = true},
         .field = Widget::View,
         .other_process = false,
         .reads_as = "fixed\ntext"},
        {.name = "password entry",
         .target = {.entry_text = "hunter2",
                    .view_text = "marker",
                    .focus = Widget::View,
                    .selection = std::pair{0, 6},
                    .password = true},
         .field = Widget::Entry,
         .other_process = false,
         .reads_as = std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto target = start(c.target);
        ASSERT_TRUE(target);
        ASSERT_TRUE(wait_for_field("marker"));
        ASSERT_OK(target->focus(c.field));
        ASSERT_OK_AND_ASSIGN(auto const before, target->contents());

        EXPECT_EQ(m_accessibility.focused_element_text(), c.reads_as);
        if (!c.reads_as) {
            EXPECT_EQ(m_accessibility.focused_text_with_caret(), std::nullopt);
            EXPECT_EQ(m_accessibility.selected_text(), std::nullopt);
        }
        std::int64_t const owner = c.other_process ? ::getpid() : target->pid();
        EXPECT_TRUE(std::holds_alternative<AccessibilityUnsupported>(m_accessibility.insert_at_caret("new", owner)));
        ASSERT_OK_AND_ASSIGN(auto const after, target->contents());
        EXPECT_EQ(after, before);
    }
}

// Applications without the Collection query are searched by walking their tree.
TEST_F(AtspiAccessibilityTest, WalkingTheTreeFindsTheSameField)
{
    m_accessibility.walk_only_for_testing();
    auto target = start({.entry_text = "marker", .view_text = "one\n😀 two", .focus = Widget::View, .caret = 6});
    ASSERT_TRUE(target);
    ASSERT_TRUE(wait_for_field("one\n😀 two"));

    auto const read = m_accessibility.focused_text_with_caret();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->caret, 7u);
    EXPECT_TRUE(std::holds_alternative<AccessibilityInserted>(m_accessibility.insert_at_caret("+", target->pid())));
    ASSERT_OK_AND_ASSIGN(auto const contents, target->contents());
    EXPECT_EQ(contents.view, "one\n😀 +two");
}

// A stopped process never answers: the calls give up within their limits instead of
// waiting for it.
TEST_F(AtspiAccessibilityTest, HungApplicationIsPassedOverWithinTheLimits)
{
    AtspiAccessibility::Timings const timings = test_atspi_timings({.call_limit = 300ms, .search_limit = 1s});
    AtspiAccessibility accessibility(timings, accessibility_helper_path);
    auto target = start({.entry_text = "frozen"});
    ASSERT_TRUE(target);
    ASSERT_TRUE(wait_for_field("frozen"));

    ASSERT_EQ(::kill(static_cast<pid_t>(target->pid()), SIGSTOP), 0);
    auto const began = Clock::now();
    auto const read = accessibility.focused_text_with_caret();
    auto const insertion = accessibility.insert_at_caret("x", target->pid());
    auto const took = Clock::now() - began;
    ::kill(static_cast<pid_t>(target->pid()), SIGCONT);

    EXPECT_EQ(read, std::nullopt);
    EXPECT_FALSE(std::holds_alternative<AccessibilityInserted>(insertion));
    EXPECT_LT(took, 2 * (timings.search_limit + 3 * timings.call_limit));
    ASSERT_OK_AND_ASSIGN(auto const contents, target->contents());
    EXPECT_EQ(contents.entry, "frozen");
}

}
}
