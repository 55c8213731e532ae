/*
 * Drives one hotkey controller through start-up registration, a change of hotkey, a change during
 * a hold and its own destruction, checking the fake facility's registrations and the captured log.
 * The first two tests run a table of rows through a single controller, so each row first empties
 * the facility and rewrites the stored hotkey. A key event goes from the facility to the
 * controller's handler by way of a function posted to the fake shell, which the fixture then runs.
 */
#include "hotkey_fixture.h"

namespace parlavo::hotkey::test {
namespace {

using devlog::Level;

// The message may be just the opening of a logged line: "Invalid hotkey 'Fn+A': " stops before the
// reason, so a row does not depend on the parser's wording.
struct Expected {
    Level level;
    std::string message;
};

// Keeps the order of the texts, so comparing with the facility's list also checks the order of
// registration. A text that does not parse fails the test and adds a default shortcut.
std::vector<platform::Shortcut> shortcuts_of(std::vector<std::string_view> texts)
{
    std::vector<platform::Shortcut> parsed;
    for (auto text : texts)
        parsed.push_back(shortcut(text));
    return parsed;
}

// Checks presence only: neither further lines nor the order of lines make it fail, so a line that
// must be absent needs a check of its own.
void expect_logged(testing::LogCapture const& log, std::vector<Expected> const& expected)
{
    for (auto const& line : expected)
        EXPECT_TRUE(log.contains(line.level, line.message)) << line.message;
}

class RegistrationTest : public HotkeyFixture {
protected:
    // A facility without registrations, accepting again.
    void reset_facility()
    {
        // Both faults are cleared before the removal, because a failure still set from the
        // previous row could leave that row's keys registered.
        shortcuts.refuse(std::nullopt);
        shortcuts.fail_unregister(std::nullopt);
        (void)shortcuts.unregister_all_shortcuts();
    }
};

TEST_F(RegistrationTest, StartUpRegistersTheStoredHotkeyOrSaysWhyNot)
{
    struct Case {
        std::string_view name;
        std::string stored;
        // The facility's answer to a registration; empty lets it succeed.
        std::optional<std::string> refusal;
        std::vector<std::string_view> registered;
        std::vector<Expected> logged;
    };
    std::vector<Case> const cases = {
        {"a combination", "Ctrl+Shift+D", {}, {"Ctrl+Shift+D"}, {{Level::Info, "Registered hotkey: Ctrl+Shift+D"}}},
        {"no hotkey", "", {}, {}, {{Level::Warn, "No hotkey configured"}}},
        {"Fn in capitals", "FN", {}, {}, {{Level::Warn, "Fn key listener is only supported on macOS"}}},
        {"Fn mixed case", "fN", {}, {}, {{Level::Warn, "Fn key listener is only supported on macOS"}}},
        // The text as stored is what the user recognises, so it is named even for F9.
        {"unknown key name",
         "Ctrl+Bogus",
         {},
         {"F9"},
         {{Level::Error, "Invalid hotkey 'Ctrl+Bogus': "}, {Level::Info, "Registered hotkey: Ctrl+Bogus"}}},
        {"Fn with another key is a combination", "Fn+A", {}, {"F9"}, {{Level::Error, "Invalid hotkey 'Fn+A': "}}},
        {"held by another program",
         "F9",
         "F9 is grabbed by another client",
         {},
         {{Level::Error, "Failed to register hotkey 'F9': F9 is grabbed by another client"}}},
    };
    run([&](HotkeyController& controller, pipeline::PipelineOrchestrator&) -> asio::awaitable<void> {
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            reset_facility();
            shortcuts.refuse(c.refusal);
            // The controller outlives the rows and reads the stored text at set-up, so the record
            // must be written first. The whole record is replaced, with defaults for everything
            // but the hotkey.
            store_hotkey(c.stored);
            testing::LogCapture row_log;

            controller.setup_hotkey();

            EXPECT_EQ(shortcuts.registered(), shortcuts_of(c.registered));
            expect_logged(row_log, c.logged);
        }
        // Nothing is awaited, but without this the lambda would not be a coroutine and could not
        // return an awaitable.
        co_return;
    });
}

TEST_F(RegistrationTest, AChangeReplacesTheRegistration)
{
    struct Case {
        std::string_view name;
        std::string old_text;
        std::string new_text;
        std::optional<std::string> unregister_failure;
        std::optional<std::string> refusal;
        // Counts attempts, so the row whose removal fails still expects 1.
        int unregisters;
        std::vector<std::string_view> registered;
        std::vector<Expected> logged;
        std::optional<std::string> not_logged = std::nullopt;
    };
    // The old key is removed before the new one is registered. A refused F8 therefore leaves
    // nothing registered, and the F9 left after "Ctrl+Nope" is the fallback, registered anew after
    // the old F9 went.
    std::vector<Case> const cases = {
        {"the same text registers again",
         "F9",
         "F9",
         {},
         {},
         1,
         {"F9"},
         {{Level::Info, "Re-registering hotkey: 'F9' → 'F9'"},
          {Level::Info, "Registered hotkey: F9"},
          {Level::Info, "Hotkey switched to F9"}}},
        {"nothing to remove after no hotkey",
         "",
         "Alt+Space",
         {},
         {},
         0,
         {"Alt+Space"},
         {{Level::Info, "Hotkey switched to Alt+Space"}}},
        {"nothing to remove after Fn", "fn", "F8", {}, {}, 0, {"F8"}, {{Level::Info, "Hotkey switched to F8"}}},
        {"to no hotkey",
         "F9",
         "",
         {},
         {},
         1,
         {},
         {{Level::Warn, "New hotkey is empty — no hotkey registered"}},
         "Hotkey switched"},
        {"to Fn",
         "F9",
         "Fn",
         {},
         {},
         1,
         {},
         {{Level::Warn, "Fn key listener is only supported on macOS"},
          {Level::Info, "Hotkey switched to Fn (Globe key)"}},
         "Registered hotkey"},
        {"the old one stays when it cannot be removed",
         "F9",
         "F8",
         "no grab to release",
         {},
         1,
         {"F9", "F8"},
         {{Level::Warn, "Failed to unregister old shortcuts: no grab to release"},
          {Level::Info, "Hotkey switched to F8"}}},
        {"refused",
         "F9",
         "F8",
         {},
         "F8 is grabbed by another client",
         1,
         {},
         {{Level::Error, "Failed to register hotkey 'F8': F8 is grabbed by another client"},
          {Level::Info, "Hotkey switched to F8"}}},
        {"unknown key name",
         "F9",
         "Ctrl+Nope",
         {},
         {},
         1,
         {"F9"},
         {{Level::Error, "Invalid hotkey 'Ctrl+Nope': "}, {Level::Info, "Hotkey switched to Ctrl+Nope"}}},
    };
    run([&](HotkeyController& controller, pipeline::PipelineOrchestrator&) -> asio::awaitable<void> {
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            reset_facility();
            store_hotkey(c.old_text);
            controller.setup_hotkey();
            // The faults are set after set-up so that they hit the change alone; the old hotkey
            // must register normally first.
            shortcuts.fail_unregister(c.unregister_failure);
            shortcuts.refuse(c.refusal);
            auto const unregisters_before = shortcuts.unregister_calls();
            // Started after set-up, whose own "Registered hotkey: F9" would otherwise break the
            // row that changes to Fn.
            testing::LogCapture row_log;

            // The settings still hold the old text here, so the new registration comes from the
            // argument.
            controller.change_hotkey(c.old_text, c.new_text);

            EXPECT_EQ(shortcuts.unregister_calls() - unregisters_before, c.unregisters);
            EXPECT_EQ(shortcuts.registered(), shortcuts_of(c.registered));
            expect_logged(row_log, c.logged);
            if (c.not_logged)
                EXPECT_FALSE(row_log.contains(*c.not_logged));
        }
        co_return;
    });
}

TEST_F(RegistrationTest, AChangeDuringAHoldIsSkippedAndTheOldKeyKeepsWorking)
{
    run([&](HotkeyController& controller, pipeline::PipelineOrchestrator& orchestrator) -> asio::awaitable<void> {
        // No hotkey is stored by this test: it relies on the default in the fixture's record being
        // F9.
        controller.setup_hotkey();
        // A hold whose start is over.
        auto const hold = orchestrator.phase_for_testing().begin_hold();
        // An ASSERT would expand to a plain return, which a coroutine does not allow, hence the
        // separate check for null below.
        EXPECT_NE(hold, nullptr);
        if (hold)
            (void)hold->end_start();

        controller.change_hotkey("F9", "F8");

        EXPECT_TRUE(log.contains(Level::Warn, "Hotkey change requested while recording is active — skipping"));
        EXPECT_FALSE(log.contains("Re-registering hotkey"));
        EXPECT_EQ(shortcuts.unregister_calls(), 0);
        EXPECT_EQ(shortcuts.registered(), shortcuts_of({"F9"}));
        // Its release still ends the hold in progress.
        key(platform::ShortcutState::Released);
        EXPECT_TRUE(log.contains(Level::Info, "Hotkey released: F9"));
        // The release is handled at once, but the hold may end later on the runtime, so this polls
        // every 10 ms for up to 5 s.
        EXPECT_TRUE(co_await eventually([&] { return !orchestrator.holding(); }));
    });
}

TEST_F(RegistrationTest, KeyEventsOfAControllerThatIsGoneAreDropped)
{
    run([&](HotkeyController& controller, pipeline::PipelineOrchestrator&) -> asio::awaitable<void> {
        controller.setup_hotkey();
        co_return;
    });
    // The facility may still deliver an event that was on its way when the controller went.
    key(platform::ShortcutState::Pressed);
    // key() fails unless F9 is still registered, and has already run what was posted. Zero here
    // shows that the dropped event queued nothing more.
    EXPECT_EQ(shell.run_posted(), 0u);
    EXPECT_EQ(core::recording_guard_state(), core::RecordingGuardState::Idle);
    EXPECT_FALSE(log.contains("Hotkey pressed"));
}

}
}
