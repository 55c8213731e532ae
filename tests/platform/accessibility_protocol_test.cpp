/*
 * Runs both ends of the helper's line protocol in one process, with no helper program and no
 * accessibility bus. A request struct becomes a line, answer_line() serves that line from the fake
 * field, and the reader that fits the call turns the answer back into a typed result; ask() covers
 * the first two of these steps. The refusal tests go around ask() and pass literal lines to
 * answer_line() or to a reader, so that the lines can be malformed.
 */
#include "platform/linux/accessibility_protocol.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "support/result_assertions.h"

namespace parlavo::platform::linux {
namespace {

// Answers with whatever a test puts in, and records the insertions asked of it.
class FixedFields final : public Accessibility {
public:
    std::optional<FocusedText> focused_text_with_caret() override { return focused; }
    // Both text reads return the same member, so one assignment prepares the answer to either
    // call.
    std::optional<std::string> focused_element_text() override { return text; }
    std::optional<std::string> selected_text() override { return text; }
    AccessibilityInsertion insert_at_caret(std::string const& inserted, std::int64_t owner_pid) override
    {
        // Recorded whatever outcome is set, so an empty list proves that no insertion reached the
        // field.
        insertions.push_back({inserted, owner_pid});
        return insertion;
    }

    std::optional<FocusedText> focused;
    std::optional<std::string> text;
    AccessibilityInsertion insertion = AccessibilityInserted{};
    std::vector<std::pair<std::string, std::int64_t>> insertions;
};

std::string ask(FixedFields& fields, AccessibilityRequest const& request)
{
    std::string const line = request_line(request);
    // One message is one line, so a newline inside a text has to travel escaped; a raw one would
    // cut the message in two for a peer that reads by lines.
    EXPECT_EQ(line.find('\n'), std::string::npos);
    std::string answer = answer_line(fields, line);
    EXPECT_EQ(answer.find('\n'), std::string::npos);
    return answer;
}

TEST(AccessibilityProtocol, ResultsArriveAsTheHelperReadThem)
{
    FixedFields fields;
    // Caret 0 and no caret are different answers and must stay apart. In "😀" a caret of 2 is the
    // end of the text, because carets count UTF-16 units and not characters.
    std::optional<FocusedText> const focused_cases[] = {
        FocusedText{"line one\nline \"two\"", 0},
        FocusedText{"no caret", std::nullopt},
        FocusedText{"😀", 2},
        std::nullopt,
    };
    for (auto const& focused : focused_cases) {
        fields.focused = focused;
        ASSERT_OK_AND_ASSIGN(auto const read,
                             read_focused_text_answer(ask(fields, {.call = AccessibilityCall::FocusedTextWithCaret})));
        // "No focused field" has to arrive as a successful read that holds nullopt; an error would
        // already stop the test in the assertion above.
        EXPECT_EQ(read, focused);
    }

    // An empty text and no text at all must not be merged into one answer.
    std::optional<std::string> const text_cases[] = {"", "tab\tand\nnewline", std::nullopt};
    for (auto const& text : text_cases) {
        fields.text = text;
        for (auto const call : {AccessibilityCall::FocusedElementText, AccessibilityCall::SelectedText}) {
            ASSERT_OK_AND_ASSIGN(auto const read, read_text_answer(ask(fields, {.call = call})));
            EXPECT_EQ(read, text);
        }
    }

    AccessibilityInsertion const insertion_cases[] = {AccessibilityInserted{}, AccessibilityUnsupported{},
                                                      AccessibilityFailed{"inserting the text: refused"}};
    for (auto const& insertion : insertion_cases) {
        fields.insertion = insertion;
        ASSERT_OK_AND_ASSIGN(auto const read,
                             read_insertion_answer(ask(fields, {AccessibilityCall::InsertAtCaret, "x", 7})));
        // Comparing the alternatives first is what allows std::get on `insertion` below: it would
        // throw if only `read` held a failure.
        ASSERT_EQ(read.index(), insertion.index());
        if (auto const* failed = std::get_if<AccessibilityFailed>(&read))
            EXPECT_EQ(failed->text, std::get<AccessibilityFailed>(insertion).text);
    }
}

// Broken UTF-8 must neither stop the exchange nor reach the bus, where libdbus would end the
// helper: it arrives with U+FFFD in place of each broken byte.
TEST(AccessibilityProtocol, InsertionCarriesItsTextAndOwner)
{
    FixedFields fields;
    // 2^40 does not fit in 32 bits, so an owner narrowed anywhere on the way would come out
    // different.
    std::int64_t const owner = std::int64_t{1} << 40;
    // Neither 0xFF nor 0xFE can occur in UTF-8, so two replacement characters are expected, while
    // the newline before them survives unchanged.
    ASSERT_OK(read_insertion_answer(ask(fields, {AccessibilityCall::InsertAtCaret, "one\ntwo \xFF\xFE!", owner})));

    // The answer direction: 0xC3 opens a two-byte character whose second byte is missing. Caret 5
    // is the end of the text once that byte is one U+FFFD, after the four units of "bad ".
    fields.focused = FocusedText{"bad \xC3", 5};
    ASSERT_OK_AND_ASSIGN(auto const read,
                         read_focused_text_answer(ask(fields, {.call = AccessibilityCall::FocusedTextWithCaret})));

    ASSERT_EQ(fields.insertions.size(), 1u);
    EXPECT_EQ(fields.insertions[0].first, "one\ntwo \uFFFD\uFFFD!");
    EXPECT_EQ(fields.insertions[0].second, owner);
    EXPECT_EQ(read, (FocusedText{"bad \uFFFD", 5}));
}

// A request the helper cannot read in full is refused without touching the field: an
// insertion without its owner must not go ahead.
TEST(AccessibilityProtocol, HelperRefusesRequestsItCannotRead)
{
    struct Case {
        std::string_view name;
        std::string_view line;
    };
    // The first line fails as JSON and the second names no known call; the others name a real call
    // but lack one member or give it the wrong type.
    Case const cases[] = {
        {.name = "not JSON", .line = "insert_at_caret"},
        {.name = "unknown call", .line = R"({"call":"delete_everything"})"},
        {.name = "insertion without owner", .line = R"({"call":"insert_at_caret","text":"x"})"},
        {.name = "owner as a text", .line = R"({"call":"insert_at_caret","owner_pid":"7","text":"x"})"},
        {.name = "insertion without text", .line = R"({"call":"insert_at_caret","owner_pid":7})"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so the check for no insertions speaks of this line alone.
        FixedFields fields;
        EXPECT_EQ(answer_line(fields, c.line), R"({"error":"unreadable request"})");
        EXPECT_TRUE(fields.insertions.empty());
    }
}

TEST(AccessibilityProtocol, AnswersNotShapedLikeTheCallsOwnAreErrors)
{
    enum class Call { FocusedText, Text, Insertion };
    struct Case {
        std::string_view name;
        Call call;
        std::string_view line;
    };
    // Apart from the empty line these are valid JSON, so it is the shape or the range that is
    // refused. 4294967296 is 2^32, one past the largest unsigned 32-bit value, and would become 0
    // if cut to 32 bits. A missing caret is an error although a field may have none: that answer
    // has to state it.
    Case const cases[] = {
        {.name = "empty line", .call = Call::Text, .line = ""},
        {.name = "the helper's refusal", .call = Call::Text, .line = R"({"error":"unreadable request"})"},
        {.name = "number for a text", .call = Call::Text, .line = R"({"value":5})"},
        {.name = "text for a focused field", .call = Call::FocusedText, .line = R"({"value":"text"})"},
        {.name = "focused field without caret", .call = Call::FocusedText, .line = R"({"value":{"text":"a"}})"},
        {.name = "negative caret", .call = Call::FocusedText, .line = R"({"value":{"caret":-1,"text":"a"}})"},
        {.name = "caret beyond 32 bits",
         .call = Call::FocusedText,
         .line = R"({"value":{"caret":4294967296,"text":"a"}})"},
        {.name = "insertion answered as a read", .call = Call::Insertion, .line = R"({"value":null})"},
        {.name = "failure without reason", .call = Call::Insertion, .line = R"({"outcome":"failed"})"},
        {.name = "unknown outcome", .call = Call::Insertion, .line = R"({"outcome":"maybe"})"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        switch (c.call) {
        case Call::FocusedText:
            EXPECT_ERROR(read_focused_text_answer(c.line));
            break;
        case Call::Text:
            EXPECT_ERROR(read_text_answer(c.line));
            break;
        case Call::Insertion:
            EXPECT_ERROR(read_insertion_answer(c.line));
            break;
        }
    }
}

}
}
