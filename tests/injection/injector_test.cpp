/*
 * Runs the injector over a desk of fakes and checks which way the text takes: straight into the
 * focused field through accessibility, or over the clipboard with synthesised paste keys. The
 * direct way needs an editable field owned by the recorded target's process; otherwise the text is
 * put on the clipboard, the keys are sent and the earlier content is put back. A test records the
 * target by pressing the hotkey over a window, then sets fields, faults or another front window,
 * and injects. Changes in the middle of an injection are made from the desk's pause hook.
 */
#include "injection/injector.h"

#include <gtest/gtest.h>

#include "injection/injection_desk.h"
#include "support/log_capture.h"
#include "support/result_assertions.h"

namespace parlavo::injection::testing {
namespace {

using devlog::Level;
using parlavo::testing::LogCapture;
using platform::Key;
using platform::KeyDirection;
using Event = FakeKeyboard::Event;

constexpr Event ctrl_down{Key::Control, KeyDirection::Press};
constexpr Event ctrl_up{Key::Control, KeyDirection::Release};
constexpr Event shift_down{Key::Shift, KeyDirection::Press};
constexpr Event shift_up{Key::Shift, KeyDirection::Release};
constexpr Event v_down{Key::V, KeyDirection::Press};
constexpr Event v_up{Key::V, KeyDirection::Release};

// What the user had copied before dictating: an image, offered with a fallback format.
platform::ClipboardContent copied_image()
{
    // The explicit length keeps the two zero bytes, at the first of which a plain literal would
    // end. The formats hold 10 and 24 bytes, which make up the 34 expected in the log of the paste
    // test.
    return {.formats = {{"image/png", std::string("\x89PNG\r\n\x1a\n\0\0", 10)},
                        {"text/html", "<img alt=\"confidential\">"}}};
}

// Finds the dictated text among the offered formats. The copied image has no such format and gives
// nothing, so it cannot be mistaken for dictated text.
std::optional<std::string> text_on(platform::ClipboardContent const& content)
{
    for (auto const& format : content.formats) {
        if (format.type == "UTF8_STRING")
            return format.data;
    }
    return std::nullopt;
}

TEST(InjectorAccessibility, InsertsOnlyIntoAFieldOfTheTargetProcess)
{
    using Field = FakeAccessibility::Field;
    // "Dear Bob, thanks" with "Bob" selected.
    Field const letter{.text = "Dear Bob, thanks", .selection_start = 5, .selection_end = 8, .pid = editor_pid};
    struct Case {
        std::string_view name;
        // When false, the editor is in front all the same, but no hotkey press has recorded it, so
        // there is no process id to compare with the field's owner.
        bool record_target;
        Field field;
        std::optional<std::string> failure;
        bool inserted;
        Level level;
        std::string_view log;
    };
    // The rows that fall back change one thing each: the owner's process id, the recorded target,
    // the field's last flag or the service's answer. Only the failing service is logged as a
    // warning; an unsuitable field is an ordinary case.
    Case const cases[] = {
        {"field of the target", true, letter, std::nullopt, true, Level::Info,
         "inject_text: Windows UIAutomation succeeded, skipping clipboard paste"},
        {"field of another process", true, Field{letter.text, 5, 8, 200}, std::nullopt, false, Level::Info,
         "inject_text: UIAutomation not supported, falling back to clipboard paste"},
        {"no target window to check the owner against", false, letter, std::nullopt, false, Level::Info,
         "inject_text: UIAutomation not supported, falling back to clipboard paste"},
        {"read-only field", true, Field{letter.text, 5, 8, editor_pid, false}, std::nullopt, false, Level::Info,
         "inject_text: UIAutomation not supported, falling back to clipboard paste"},
        {"accessibility service fails", true, letter, "bus closed", false, Level::Warn,
         "inject_text: UIAutomation error: bus closed, falling back to clipboard paste"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture logs;
        InjectionDesk desk;
        desk.windows.set_active(editor);
        if (c.record_target)
            desk.press_hotkey_over(editor);
        desk.accessibility.set_focused(c.field);
        desk.accessibility.fail_with(c.failure);
        desk.clipboard.set_content(copied_image());

        ASSERT_OK(desk.injector.inject_text("Ann", editor_path));

        EXPECT_TRUE(logs.contains(c.level, c.log));
        // Holds for both ways for different reasons: the direct one never writes the clipboard,
        // the paste writes "Ann" and then restores the image.
        EXPECT_EQ(formats_of(desk.clipboard.content()), formats_of(copied_image()));
        if (c.inserted) {
            EXPECT_EQ(desk.accessibility.focused()->text, "Dear Ann, thanks");
            EXPECT_TRUE(desk.clipboard.written().empty());
            EXPECT_TRUE(desk.keyboard.events().empty());
            EXPECT_TRUE(desk.windows.activations().empty());
        } else {
            // The fake keyboard only records keys and does not type into the field, so a paste
            // shows in the clipboard writes and key events instead.
            EXPECT_EQ(desk.accessibility.focused()->text, "Dear Bob, thanks");
            EXPECT_EQ(desk.clipboard.written(), std::vector<std::string>{"Ann"});
            EXPECT_EQ(desk.keyboard.events(), (std::vector<Event>{ctrl_down, v_down, v_up, ctrl_up}));
        }
    }
}

// Two dictations in a row into one field must not run together ("Hello world.Again.").
TEST(InjectorAccessibility, TextAfterTheCaretsNeighbourGetsOneSpaceInFront)
{
    using Field = FakeAccessibility::Field;
    auto const at_end = [](std::string text) {
        // Taken before the text is moved from, after which its size would be unspecified. It
        // counts bytes: "Olá 😀" ends at 9, though it has five characters.
        auto const end = text.size();
        return Field{.text = std::move(text), .selection_start = end, .selection_end = end, .pid = editor_pid};
    };
    struct Case {
        std::string_view name;
        Field field;
        std::string dictated;
        std::string result;
    };
    // A space is added when the text starts with a letter or digit and the character before the
    // caret is neither white space nor an opening bracket or quote. A straight quote counts as
    // opening or closing by the text before it. For a selection, the character before its start
    // decides: replacing " Bob" from 4 looks at the "r" and gives "Dear Ann". What follows the
    // caret plays no part, hence "Helloworld".
    Case const cases[] = {
        {"after a sentence", at_end("Hello world."), "Again.", "Hello world. Again."},
        {"after a word", at_end("Hello"), "world", "Hello world"},
        {"before a digit", at_end("Total:"), "42", "Total: 42"},
        {"after a character outside the basic plane", at_end("Olá 😀"), "Tchau", "Olá 😀 Tchau"},
        {"after a closing straight quote", at_end(R"(the "draft")"), "was", R"(the "draft" was)"},
        {"after a space", at_end("Hello world. "), "Again.", "Hello world. Again."},
        {"after a line break", at_end("Dear Ana,\n"), "Thanks", "Dear Ana,\nThanks"},
        {"after an opening bracket", at_end("Note ("), "see below", "Note (see below"},
        {"after an opening quote", at_end("He said “"), "hi", "He said “hi"},
        {"after an opening straight quote", at_end(R"(He said ")"), "hi", R"(He said "hi)"},
        {"text starting with punctuation", at_end("Hello"), ", world", "Hello, world"},
        {"text starting with a space", at_end("Hello"), " world", "Hello world"},
        {"at the start of the field", Field{.text = "world", .pid = editor_pid}, "Hello", "Helloworld"},
        {"replacing a selection after a word",
         Field{.text = "Dear Bob", .selection_start = 4, .selection_end = 8, .pid = editor_pid}, "Ann", "Dear Ann"},
        {"replacing a selection after a space",
         Field{.text = "Dear Bob", .selection_start = 5, .selection_end = 8, .pid = editor_pid}, "Ann", "Dear Ann"},
        {"a field without a caret is left as it reads",
         Field{.text = "Hello world.",
               .selection_start = 12,
               .selection_end = 12,
               .pid = editor_pid,
               .exposes_caret = false},
         "Again.", "Hello world.Again."},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        InjectionDesk desk;
        desk.press_hotkey_over(editor);
        desk.accessibility.set_focused(c.field);

        ASSERT_OK(desk.injector.inject_text(c.dictated, editor_path));

        EXPECT_EQ(desk.accessibility.focused()->text, c.result);
        // Shows that the result came from the direct insertion and not from a fallback paste.
        EXPECT_TRUE(desk.clipboard.written().empty());
    }
}

// The field read belongs to another program: its text says nothing about where the paste
// lands in the target.
TEST(InjectorAccessibility, APasteIntoAnotherProgramsFieldGetsNoSpace)
{
    InjectionDesk desk;
    desk.press_hotkey_over(editor);
    // The same text and caret get " Again." when the editor owns the field; here only the owner
    // differs.
    desk.accessibility.set_focused(
        FakeAccessibility::Field{.text = "Hello world.", .selection_start = 12, .selection_end = 12, .pid = 200});

    ASSERT_OK(desk.injector.inject_text("Again.", editor_path));

    EXPECT_EQ(desk.clipboard.written(), std::vector<std::string>{"Again."});
}

// No field is focused in this test, so the text goes by paste. Each recorded pause is a snapshot
// taken as the pause begins, which places it among the key events and clipboard changes.
TEST(InjectorPaste, PausesFallInOrderAndTheSavedFormatsComeBackAfterTheSettle)
{
    LogCapture logs;
    InjectionDesk desk;
    desk.press_hotkey_over(editor);
    desk.clipboard.set_content(copied_image());

    ASSERT_OK(desk.injector.inject_text("Hello there", editor_path));

    EXPECT_EQ(desk.keyboard.events(), (std::vector<Event>{ctrl_down, v_down, v_up, ctrl_up}));
    auto const pauses = desk.recorded_pauses();
    // Stops the test on a mismatch, because the checks below index the pauses and would read past
    // the end of a shorter list.
    ASSERT_EQ(desk.pause_durations(), (std::vector{test_timings.clipboard_settle, test_timings.before_keys,
                                                   test_timings.modifier_hold, test_timings.paste_settle}));
    EXPECT_EQ(pauses[1].keys_sent, 0u);
    EXPECT_EQ(pauses[2].keys_sent, 1u);  // Ctrl is down, V not yet
    EXPECT_EQ(pauses[3].keys_sent, 4u);  // the settle follows the whole paste...
    for (auto const& pause : pauses)
        EXPECT_EQ(text_on(pause.clipboard), "Hello there");  // ...with the dictated text still offered
    EXPECT_EQ(formats_of(desk.clipboard.content()), formats_of(copied_image()));
    // The length sums the bytes of both saved formats, 10 + 24, and the 11 below is that of "Hello
    // there".
    EXPECT_TRUE(logs.contains(Level::Info, "[DIAG-12] clipboard saved: len=34"));
    EXPECT_TRUE(logs.contains(Level::Info, "[DIAG-16] post-paste clipboard: len=11, matches_injected=true"));
    EXPECT_TRUE(logs.contains(Level::Info, "inject_text: clipboard restored, injection complete"));
    // Clipboard content is the user's private data: the log may give its length but no part of it.
    for (auto const& record : logs.records())
        EXPECT_EQ(record.message.find("confidential"), std::string::npos) << record.message;
}

TEST(InjectorPaste, TerminalsGetCtrlShiftV)
{
    InjectionDesk desk;
    desk.press_hotkey_over(terminal);

    ASSERT_OK(desk.injector.inject_text("ls -la", "/usr/bin/xterm"));

    EXPECT_EQ(desk.keyboard.events(), (std::vector<Event>{ctrl_down, shift_down, v_down, v_up, shift_up, ctrl_up}));
    // Pause 2 is the modifier hold. Both Ctrl and Shift must be down by then, against one key for
    // an ordinary window.
    EXPECT_EQ(desk.recorded_pauses()[2].keys_sent, 2u);
}

TEST(InjectorPaste, AFailingKeyStepReleasesEveryKeyAndRestoresTheClipboard)
{
    struct Case {
        std::string_view name;
        WindowId window;
        // Zero-based position in the key sequence. An ordinary window gets Ctrl down, V down, V
        // up, Ctrl up, so 2 is the V release; a terminal has Shift inside Ctrl, so 1 is the Shift
        // press and 4 its release.
        std::optional<int> failing_key;
        std::optional<std::string> creation_failure;
        std::string_view error;
        // True once the V press went through, even if a later release fails, since the target may
        // already be acting on the paste.
        bool paste_sent;
    };
    Case const cases[] = {
        {"no synthesiser", editor, std::nullopt, "no XTest extension",
         "Failed to initialise keyboard: no XTest extension", false},
        {"Ctrl press", editor, 0, std::nullopt, "Failed to press Ctrl: synthesised key refused", false},
        {"V press", editor, 1, std::nullopt, "Failed to press V: synthesised key refused", false},
        {"V release", editor, 2, std::nullopt, "Failed to release V: synthesised key refused", true},
        {"Ctrl release", editor, 3, std::nullopt, "Failed to release Ctrl: synthesised key refused", true},
        {"Shift press", terminal, 1, std::nullopt, "Failed to press Shift: synthesised key refused", false},
        {"Shift release", terminal, 4, std::nullopt, "Failed to release Shift: synthesised key refused", true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        InjectionDesk desk;
        desk.press_hotkey_over(c.window);
        desk.clipboard.set_content(copied_image());
        desk.keyboard.fail_at(c.failing_key);
        desk.keyboard.fail_creation(c.creation_failure);

        // No application path is passed, yet the terminal rows still expect Shift: the key
        // combination follows from the recorded window.
        auto const injected = desk.injector.inject_text("Hello", std::nullopt);

        ASSERT_ERROR(injected);
        EXPECT_EQ(injected.error().kind(), AppError::Kind::Injection);
        EXPECT_EQ(injected.error().message(), c.error);
        // A modifier left down would turn the user's next keystrokes into shortcuts.
        EXPECT_TRUE(desk.keyboard.held_keys().empty());
        EXPECT_EQ(formats_of(desk.clipboard.content()), formats_of(copied_image()));
        // A target that got V may still be fetching the clipboard: the text stays for the settle.
        auto const pauses = desk.recorded_pauses();
        // The test durations are distinct, so the last one tells whether the settle was reached.
        // This needs at least one recorded pause, so every failure in the table must come after
        // the injector's first pause.
        bool const settled = pauses.back().duration == test_timings.paste_settle;
        EXPECT_EQ(settled, c.paste_sent);
        if (settled)
            EXPECT_EQ(text_on(pauses.back().clipboard), "Hello");
    }
}

TEST(InjectorPaste, ClipboardFailures)
{
    {
        SCOPED_TRACE("write refused: nothing pasted");
        InjectionDesk desk;
        desk.press_hotkey_over(editor);
        desk.clipboard.fail_writes("selection owner lost");
        auto const injected = desk.injector.inject_text("Hello", editor_path);
        ASSERT_ERROR(injected);
        EXPECT_EQ(injected.error().message(), "Failed to write to clipboard: selection owner lost");
        // The clipboard still holds something other than the dictated text, so sending the keys
        // would paste the wrong content.
        EXPECT_TRUE(desk.keyboard.events().empty());
    }
    {
        SCOPED_TRACE("unreadable clipboard: pasted, then emptied");
        LogCapture logs;
        InjectionDesk desk;
        desk.press_hotkey_over(editor);
        desk.clipboard.fail_reads("owner does not answer");
        // A failed read is not an error for the caller. The paste goes ahead, and as there is no
        // saved content to put back, the clipboard ends up empty instead of keeping the dictated
        // text.
        EXPECT_OK(desk.injector.inject_text("Hello", editor_path));
        EXPECT_EQ(desk.keyboard.events().size(), 4u);
        EXPECT_TRUE(desk.clipboard.content().formats.empty());
        EXPECT_TRUE(logs.contains(Level::Warn, "[DIAG-13] CLIPBOARD MISMATCH! wrote != readback"));
    }
}

TEST(InjectorFocus, BringsTheTargetBackWhenAnotherWindowIsInFront)
{
    struct Case {
        std::string_view name;
        std::optional<WindowId> in_front;
        std::optional<WindowId> takes_focus_during_paste;
        std::optional<std::string> target;
        bool warned_before;
        bool warned_after;
    };
    // The check before the paste warns only about a known other application, so an empty desktop
    // passes it; the check after the paste warns about that too. Without a target path neither
    // check compares anything, even with the browser in front.
    Case const cases[] = {
        {"target stays in front", editor, std::nullopt, editor_path, false, false},
        {"another window in front before the paste", browser, std::nullopt, editor_path, true, false},
        {"focus taken during the paste", editor, browser, editor_path, false, true},
        {"no window in front: only the check after the paste sees it", std::nullopt, std::nullopt, editor_path, false,
         true},
        {"no target: nothing compared", browser, std::nullopt, std::nullopt, false, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture logs;
        InjectionDesk desk;
        desk.press_hotkey_over(editor);
        // Moves the front window without a recording read, so the editor stays the target to
        // return to.
        desk.windows.set_active(c.in_front);
        desk.on_pause = [&](std::chrono::milliseconds duration) {
            // The settle comes after the keys and before the second focus check, so a switch here
            // is seen by that check alone. Rows without a window to switch to must skip this, or
            // the desktop would be left with none in front.
            if (duration == test_timings.paste_settle && c.takes_focus_during_paste)
                desk.windows.set_active(c.takes_focus_during_paste);
        };

        ASSERT_OK(desk.injector.inject_text("Hello", c.target));

        EXPECT_EQ(logs.contains(Level::Warn, "[DIAG-14] FOCUS MISMATCH before paste! re-activating /usr/bin/gedit"),
                  c.warned_before);
        EXPECT_EQ(logs.count("[DIAG-FOCUS] Focus lost after paste!"), c.warned_after ? 1u : 0u);
        // Each warning goes with one activation of the editor. "focus taken during the paste"
        // gives 0 + 1, so a list with one editor is expected; the rows without warnings expect an
        // empty list.
        std::size_t const reactivations = (c.warned_before ? 1 : 0) + (c.warned_after ? 1 : 0);
        EXPECT_EQ(desk.windows.activations(), std::vector<WindowId>(reactivations, editor));
        // The extra pause is the last one only after a late reactivation. When the target was
        // brought back before the paste, the injection still ends with the usual settle.
        bool const late_pause = desk.pause_durations().back() == test_timings.after_late_reactivation;
        EXPECT_EQ(late_pause, c.warned_after);
    }
}

TEST(InjectorFocus, FocusLostLineNamesBothApplications)
{
    LogCapture logs;
    InjectionDesk desk;
    desk.press_hotkey_over(editor);
    desk.on_pause = [&](std::chrono::milliseconds duration) {
        if (duration == test_timings.paste_settle)
            desk.windows.set_active(browser);
    };
    ASSERT_OK(desk.injector.inject_text("Hello", editor_path));
    // The front application is printed as an optional value, with Some and quotes, and the target
    // as a bare path. The adjacent literals join into one message.
    EXPECT_TRUE(logs.contains(Level::Warn, "[DIAG-FOCUS] Focus lost after paste! "
                                           R"(frontmost=Some("/usr/bin/firefox"), )"
                                           "target=/usr/bin/gedit, re-activating"));
}

TEST(InjectorLog, CountsCharactersAndCutsThePreviewOnACharacterBoundary)
{
    LogCapture logs;
    InjectionDesk desk;
    desk.press_hotkey_over(editor);
    // "é" takes bytes 49 and 50: a 50-byte preview ends before it.
    std::string const text = std::string(49, 'a') + "\xC3\xA9xyz";

    ASSERT_OK(desk.injector.inject_text(text, editor_path));

    // The two lengths differ by design: 49 + 1 + 3 = 53 characters here, and 49 + 2 + 3 = 54 bytes
    // in the entry line below, as "é" takes two bytes.
    EXPECT_TRUE(logs.contains(R"(inject_text: starting (53 chars, target=Some("/usr/bin/gedit")))"));
    // The preview holds 49 letters, not 50 bytes, because the fiftieth byte is the first half of
    // "é" and would leave invalid UTF-8 in the log.
    EXPECT_TRUE(logs.contains(R"([DIAG-10] inject_text entry: len=54, preview=")" + std::string(49, 'a')
                              + R"(", bundle_id=Some("/usr/bin/gedit"))"));
}

}
}
