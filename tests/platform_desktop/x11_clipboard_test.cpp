/*
 * Runs the X11 clipboard against other clients of the same X server. What we write is asked for by
 * a test requestor, and what we read is offered by a test selection owner or by a second
 * X11Clipboard. A selection has one owner at a time, so whoever took it last answers, and several
 * tests turn on that change of hands. The fixture sets up the clipboard and the requestor before
 * each test and searches the captured log after it.
 */
#include "platform/linux/x11_clipboard.h"

#include <map>
#include <memory>

#include <gmock/gmock.h>

#include "platform/linux/x11_foreground_windows.h"
#include "support/desktop_test_client.h"
#include "support/log_capture.h"
#include "support/result_assertions.h"

#include <X11/Xatom.h>

namespace parlavo::platform::linux {
namespace {

using testing::eventually;
using testing::SelectionData;
using testing::TestRequestor;
using testing::TestSelectionOwner;
using testing::TestWindow;
using testing::WindowSetup;

// Every content below carries it, so a log line that leaks one is found.
constexpr std::string_view sentinel = "parlavo-sentinel";

// The reply limit is short so that owners that never answer cost a test little time. The bounds on
// elapsed time further down are computed from it.
X11ClipboardLimits const test_limits{
    .reply = std::chrono::milliseconds(300),
    .transfer = std::chrono::milliseconds(3000),
};

// Text of `size` bytes or a little more, different at every position, starting with the
// sentinel.
std::string long_text(std::size_t size)
{
    std::string text(sentinel);
    // The size is checked before each append, so the text can end a few bytes past `size`: for 40
    // the numbers 0 to 10 bring the 16 bytes of the sentinel to 39, and "11 " makes it 42. The
    // running number lets lost, doubled or swapped pieces of a transfer show up in a comparison.
    for (std::size_t i = 0; text.size() < size; ++i)
        text += std::to_string(i) + (i % 17 == 0 ? "\n" : " ");
    return text;
}

// Bytes as an image format has them: zeros and every other value included.
std::string binary_bytes(std::size_t size)
{
    // The zero byte is added as a counted string, since one inside the literal would end the text
    // there.
    std::string bytes = "\x89PNG\r\n\x1a\n" + std::string(sentinel) + std::string(1, '\0');
    // 31 is odd, so the low byte goes through all 256 values before it repeats: 0, 31, 62 and so
    // on to 248, then 279 & 0xFF = 23.
    for (std::size_t i = 0; bytes.size() < size; ++i)
        bytes.push_back(static_cast<char>((i * 31) & 0xFF));
    return bytes;
}

class X11ClipboardTest : public testing::DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        // A skip in the base SetUp only returns from that function, so it has to be asked about
        // here before anything needs the display.
        if (IsSkipped())
            return;
        auto created = X11Clipboard::create(test_limits);
        // A fatal failure in SetUp keeps the test body from running, so the tests use both
        // pointers without checking them.
        ASSERT_OK(created);
        m_clipboard = std::move(*created);
        m_requestor = std::make_unique<TestRequestor>();
    }

    // Runs after a failed test body too, so a test that stops at an assertion still has its log
    // searched.
    void TearDown() override
    {
        for (auto const& record : m_logs.records())
            EXPECT_EQ(record.message.find(sentinel), std::string::npos)
                << "clipboard content logged: " << record.message;
    }

    // Declared first, so it exists before the clipboard is created and is destroyed after both the
    // clipboard and the requestor.
    testing::LogCapture m_logs;
    std::unique_ptr<X11Clipboard> m_clipboard;
    std::unique_ptr<TestRequestor> m_requestor;
};

TEST_F(X11ClipboardTest, WrittenTextIsPastedByAnotherProgram)
{
    struct Case {
        std::string_view name;
        std::string text;
        std::string latin1;  // what a program asking for STRING gets
    };
    // 1572864 bytes or a little more, above the 1048576 the check for an incremental transfer
    // uses. The text is ASCII, so its UTF-8 and Latin-1 forms are the same bytes.
    std::string const large = long_text(1536 * 1024);
    Case const cases[] = {
        {.name = "plain text", .text = std::string(sentinel) + " hello", .latin1 = std::string(sentinel) + " hello"},
        {.name = "beyond ISO 8859-1",
         .text = std::string(sentinel) + " café ✓ 🎤",
         .latin1 = std::string(sentinel) + " caf\xe9 ? ?"},
        {.name = "empty", .text = "", .latin1 = ""},
        {.name = "larger than one request", .text = large, .latin1 = large},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_OK(m_clipboard->write_text(c.text));

        EXPECT_EQ(m_requestor->convert("CLIPBOARD", "UTF8_STRING"), (SelectionData{"UTF8_STRING", 8, c.text}));
        // Has to follow the UTF8_STRING request directly, because it tells about the last
        // conversion only. Of the cases here just the large text comes in pieces.
        EXPECT_EQ(m_requestor->last_was_incremental(), c.text.size() > 1024 * 1024);
        EXPECT_EQ(m_requestor->convert("CLIPBOARD", "text/plain;charset=utf-8"),
                  (SelectionData{"text/plain;charset=utf-8", 8, c.text}));
        // The same write serves both encodings: é arrives as the one byte 0xe9, while the check
        // mark and the microphone have no Latin-1 byte and arrive as a question mark each.
        EXPECT_EQ(m_requestor->convert("CLIPBOARD", "STRING"), (SelectionData{"STRING", 8, c.latin1}));
        EXPECT_EQ(m_requestor->convert("CLIPBOARD", "MULTIPLE"), std::nullopt);
        // Only the presence of these four names counts; their order and further targets are left
        // open.
        auto const targets = m_requestor->targets("CLIPBOARD");
        for (char const* target : {"TARGETS", "UTF8_STRING", "text/plain;charset=utf-8", "STRING"})
            EXPECT_NE(std::find(targets.begin(), targets.end(), target), targets.end()) << target;

        // Here the clipboard reads while it is the owner itself. For the empty case the read has
        // to succeed with an empty string, not fail for lack of text.
        ASSERT_OK_AND_ASSIGN(auto const read, m_clipboard->read_text());
        EXPECT_EQ(read, c.text);
    }
}

TEST_F(X11ClipboardTest, TextOfAnotherProgramIsReadWhateverItsSize)
{
    // Another program of ours: its reads and ours go through the X server, in pieces when
    // the text is large. Nothing here is about the time limits: the reader's are generous,
    // so that a busy machine only makes the pieces come slower.
    ASSERT_OK_AND_ASSIGN(auto other, X11Clipboard::create(test_limits));
    ASSERT_OK_AND_ASSIGN(
        auto reader, X11Clipboard::create({.reply = std::chrono::seconds(5), .transfer = std::chrono::seconds(60)}));
    for (std::size_t size : {std::size_t{40}, std::size_t{1536 * 1024}}) {
        SCOPED_TRACE(size);
        std::string const text = long_text(size);
        ASSERT_OK(other->write_text(text));
        ASSERT_OK_AND_ASSIGN(auto const read, reader->read_text());
        EXPECT_EQ(read, text);
        ASSERT_OK_AND_ASSIGN(auto const saved, reader->save());
        // One entry for each text name a write offers: UTF8_STRING, text/plain;charset=utf-8 and
        // STRING. TARGETS describes the selection and is not saved as a format. Since the text is
        // ASCII, the Latin-1 entry is as long as the others.
        ASSERT_EQ(saved.formats.size(), 3u);
        for (auto const& format : saved.formats)
            EXPECT_EQ(format.data.size(), text.size()) << format.type;
    }
}

TEST_F(X11ClipboardTest, SaveAndRestoreGiveBackAnotherProgramsFormatsExactly)
{
    std::string const image = binary_bytes(100 * 1024);
    std::string const html = "<b>" + std::string(sentinel) + "</b>";
    // Declared outside the block because it has to outlive the owner. Once the block ends, the
    // requests below can be answered only from the copy we restored.
    ClipboardContent saved;
    {
        // Xlib passes 32-bit items as an array of long, even where a long has 64 bits, so the
        // owner's data is built from that type.
        long const count[] = {7, 8};
        TestSelectionOwner owner("CLIPBOARD",
                                 {
                                     {"image/png", {"image/png", 8, image}},
                                     {"text/html", {"text/html", 8, html}},
                                     // Neither can be offered again as it came: one in 32-bit items, one as
                                     // another type than asked for.
                                     {"application/x-count",
                                      {"INTEGER", 32, std::string(reinterpret_cast<char const*>(count), sizeof count)}},
                                     {"TEXT", {"UTF8_STRING", 8, std::string(sentinel)}},
                                 });
        ASSERT_OK_AND_ASSIGN(saved, m_clipboard->save());
        // Asking for those would make the owner act: DELETE removes the user's selection.
        for (auto const& target : owner.requested())
            EXPECT_TRUE(target != "DELETE" && !target.starts_with("INSERT_") && target != "SAVE_TARGETS") << target;
        ASSERT_EQ(saved.formats.size(), 2u);
        EXPECT_EQ(saved.formats[0].type, "image/png");
        EXPECT_EQ(saved.formats[0].data, image);
        EXPECT_EQ(saved.formats[1].type, "text/html");
        EXPECT_EQ(saved.formats[1].data, html);

        // The dictation pastes its text through the clipboard, and the other program
        // loses the clipboard to us.
        ASSERT_OK(m_clipboard->write_text("dictated"));
        // The owner learns of its loss through an event that can arrive after our write has
        // returned, hence the wait.
        EXPECT_TRUE(eventually([&] { return !owner.owns(); }));
        ASSERT_OK(m_clipboard->restore(saved));
    }

    EXPECT_EQ(m_requestor->convert("CLIPBOARD", "image/png"), (SelectionData{"image/png", 8, image}));
    EXPECT_EQ(m_requestor->convert("CLIPBOARD", "text/html"), (SelectionData{"text/html", 8, html}));
    // Restoring replaces the dictated text instead of adding to it, so none of the text names may
    // answer any more.
    EXPECT_EQ(m_requestor->convert("CLIPBOARD", "UTF8_STRING"), std::nullopt);
    // Compared as an exact list, so a name left over from the dictated text would fail here too.
    EXPECT_EQ(m_requestor->targets("CLIPBOARD"),
              (std::vector<std::string>{"TARGETS", "TIMESTAMP", "image/png", "text/html"}));
    // Saving what was just restored gives the same formats, so save and restore can be repeated
    // without loss.
    ASSERT_OK_AND_ASSIGN(auto const again, m_clipboard->save());
    ASSERT_EQ(again.formats.size(), 2u);
    EXPECT_EQ(again.formats[0].data, image);
}

TEST_F(X11ClipboardTest, FormatsBeyondTheSizeLimitAreLeftOutOfASave)
{
    auto limits = test_limits;
    // The limit is 524288 bytes. The image of 614400 is over it by itself, while the caption of a
    // few bytes fits, so one format that is too large must not end the whole save.
    limits.max_bytes = 512 * 1024;
    ASSERT_OK_AND_ASSIGN(auto clipboard, X11Clipboard::create(limits));
    std::string const image = binary_bytes(600 * 1024);
    std::string const text = std::string(sentinel) + " caption";
    TestSelectionOwner owner("CLIPBOARD", {
                                              {"image/png", {"image/png", 8, image}},
                                              {"text/plain", {"text/plain", 8, text}},
                                          });

    ASSERT_OK_AND_ASSIGN(auto const saved, clipboard->save());
    ASSERT_EQ(saved.formats.size(), 1u);
    EXPECT_EQ(saved.formats[0].type, "text/plain");
    EXPECT_EQ(saved.formats[0].data, text);
    // The warning names the type of the format left out. The image carries the sentinel, so
    // TearDown finds out if its bytes were logged along with it.
    EXPECT_TRUE(m_logs.contains(devlog::Level::Warn, "image/png"));
}

// A toolkit converting a long text into a legacy encoding may not answer within the limit;
// the formats it did send are kept rather than the whole clipboard given up.
TEST_F(X11ClipboardTest, AFormatNeverSentIsLeftOutOfASaveAndTheOthersKept)
{
    std::string const text = long_text(64 * 1024);
    std::string const html = "<p>" + std::string(sentinel) + "</p>";
    TestSelectionOwner owner("CLIPBOARD", {
                                              {"UTF8_STRING", {"UTF8_STRING", 8, text}},
                                              {"image/png", {"image/png", 8, binary_bytes(1024)}},
                                              {"text/html", {"text/html", 8, html}},
                                          });
    // Listed, and so asked for, between the two it sends.
    owner.never_send("image/png");

    auto const start = std::chrono::steady_clock::now();
    ASSERT_OK_AND_ASSIGN(auto const saved, m_clipboard->save());
    // The unanswered image may use up a reply limit of 300 ms. The bound of 2 * 300 + 500 = 1100
    // ms leaves room for a slow machine, yet stays well below the transfer limit of 3000 ms, so
    // waiting that long for the image would fail.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2 * test_limits.reply + std::chrono::milliseconds(500));
    ASSERT_EQ(saved.formats.size(), 2u);
    EXPECT_EQ(saved.formats[0].type, "UTF8_STRING");
    EXPECT_EQ(saved.formats[0].data, text);
    EXPECT_EQ(saved.formats[1].type, "text/html");
    EXPECT_EQ(saved.formats[1].data, html);
    EXPECT_TRUE(m_logs.contains(devlog::Level::Warn, "Clipboard format image/png left out of the saved clipboard"));

    // A save with a format missing has to restore like any other; the text is asked for from us,
    // although the first owner still runs.
    ASSERT_OK(m_clipboard->restore(saved));
    EXPECT_EQ(m_requestor->convert("CLIPBOARD", "UTF8_STRING"), (SelectionData{"UTF8_STRING", 8, text}));
}

TEST_F(X11ClipboardTest, RestoringNothingLeavesAClipboardWithoutFormats)
{
    TestSelectionOwner owner("CLIPBOARD", {{"UTF8_STRING", {"UTF8_STRING", 8, std::string(sentinel)}}});
    // Restoring empty content still takes the clipboard away from the owner, otherwise its
    // UTF8_STRING would show up among the targets.
    ASSERT_OK(m_clipboard->restore({}));

    EXPECT_EQ(m_requestor->targets("CLIPBOARD"), (std::vector<std::string>{"TARGETS", "TIMESTAMP"}));
    // With no text format a read of text is an error, while a save succeeds with an empty list. A
    // caller can thus save an empty clipboard and restore it later.
    EXPECT_ERROR(m_clipboard->read_text());
    ASSERT_OK_AND_ASSIGN(auto const saved, m_clipboard->save());
    EXPECT_TRUE(saved.formats.empty());
}

TEST_F(X11ClipboardTest, ProgramThatCopiesLaterIsReadNotOurOldText)
{
    ASSERT_OK(m_clipboard->write_text("ours"));
    // Takes the clipboard from us. The read follows at once, without waiting for us to notice the
    // loss, and still has to return the new owner's text rather than the one we kept.
    TestSelectionOwner other("CLIPBOARD", {{"UTF8_STRING", {"UTF8_STRING", 8, "theirs"}}});
    ASSERT_OK_AND_ASSIGN(auto const read, m_clipboard->read_text());
    EXPECT_EQ(read, "theirs");
    ASSERT_OK_AND_ASSIGN(auto const saved, m_clipboard->save());
    ASSERT_EQ(saved.formats.size(), 1u);
    EXPECT_EQ(saved.formats[0].data, "theirs");
}

TEST_F(X11ClipboardTest, OwnerThatNeverAnswersFailsReadsWithinTheLimit)
{
    {
        TestSelectionOwner silent("CLIPBOARD", {{"UTF8_STRING", {"UTF8_STRING", 8, "never sent"}}},
                                  TestSelectionOwner::Answers::Never);
        auto const start = std::chrono::steady_clock::now();
        EXPECT_ERROR(m_clipboard->read_text());
        EXPECT_ERROR(m_clipboard->save());
        // The two calls share a bound of 4 * 300 + 500 = 1700 ms, which allows each of them two
        // reply limits and leaves 500 ms to spare.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 4 * test_limits.reply + std::chrono::milliseconds(500));
    }
    // Requests given up on leave the clipboard working.
    ASSERT_OK(m_clipboard->write_text("after"));
    EXPECT_EQ(m_requestor->convert("CLIPBOARD", "UTF8_STRING"), (SelectionData{"UTF8_STRING", 8, "after"}));
}

// The primary selection is the selected text of the program that holds it; it counts only
// while that program is the one in front.
TEST_F(X11ClipboardTest, ReadSelectionReadsWhatTheProgramInFrontSelected)
{
    struct Case {
        std::string_view name;
        std::optional<std::map<std::string, SelectionData>> owner;  // none: nothing selected
        bool owner_in_front;
        std::optional<std::string> text;
    };
    Case const cases[] = {
        {.name = "UTF-8 text",
         .owner = {{{"UTF8_STRING", {"UTF8_STRING", 8, "selected ✓ words"}}}},
         .owner_in_front = true,
         .text = "selected ✓ words"},
        {.name = "ISO 8859-1 only",
         .owner = {{{"STRING", {"STRING", 8, "caf\xe9"}}}},
         .owner_in_front = true,
         .text = "café"},
        {.name = "no text format",
         .owner = {{{"image/png", {"image/png", 8, "png"}}}},
         .owner_in_front = true,
         .text = std::nullopt},
        {.name = "selected in a program behind the one in front",
         .owner = {{{"UTF8_STRING", {"UTF8_STRING", 8, "highlighted earlier"}}}},
         .owner_in_front = false,
         .text = std::nullopt},
        {.name = "nothing selected", .owner = std::nullopt, .owner_in_front = false, .text = std::nullopt},
    };
    X11ForegroundWindows windows;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The test's own window in front, unless the owner's window comes up over it.
        TestWindow ours(*m_display, {});
        ours.map();
        // Mapping a window only asks for it to be shown; the window manager makes it active some
        // time later. Without the wait the case would start with an unknown window in front.
        ASSERT_TRUE(eventually([&] { return windows.active_window() == WindowId{ours.id()}; }));
        std::unique_ptr<TestSelectionOwner> owner;
        if (c.owner) {
            // Left empty, it gives the owner no window to put in front, so `ours` stays active and
            // the owner counts as a program behind it.
            std::optional<WindowSetup> front;
            if (c.owner_in_front)
                front = WindowSetup{.window_class = "ParlavoSelecting"};
            owner = std::make_unique<TestSelectionOwner>("PRIMARY", *c.owner, TestSelectionOwner::Answers::Yes, front);
            if (c.owner_in_front)
                ASSERT_TRUE(eventually([&] { return windows.active_window() == WindowId{owner->front_window()}; }));
        } else {
            // Setting the owner to None clears the primary selection. XSync returns once the
            // server has handled that, so the read that follows cannot meet an earlier owner.
            XSetSelectionOwner(m_display->get(), XA_PRIMARY, None, CurrentTime);
            XSync(m_display->get(), False);
        }
        auto const read = m_clipboard->read_selection();
        // A case without text expects an error, not an empty string.
        if (c.text) {
            ASSERT_OK(read);
            EXPECT_EQ(*read, *c.text);
        } else {
            EXPECT_ERROR(read);
        }
        // Failing is not enough for a program behind: it must not even be asked, so the window in
        // front has to be checked before any request is sent.
        if (c.owner && !c.owner_in_front)
            EXPECT_THAT(owner->requested(), ::testing::IsEmpty());
    }
}

}
}
