#include "injection/injector.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "injection/active_app.h"
#include "platform/linux/atspi_accessibility.h"
#include "support/fake_desktop.h"
#include "support/log_capture.h"
#include "support/result_assertions.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

// An insertion whose answer comes too late: the helper program put the text in the field and
// then overran its answer limit, so the client replaced it and reported a failure. The field
// is kept in a file by the stand-in helper, so that it outlives each helper as an
// application's field does.
namespace parlavo::injection {
namespace {

using namespace std::chrono_literals;
using platform::Key;
using platform::KeyDirection;
using Event = testing::FakeKeyboard::Event;

std::filesystem::path const stand_in = PARLAVO_ACCESSIBILITY_STAND_IN_PATH;
// Long enough for a sanitizer build to start the stand-in on a busy machine.
platform::linux::AtspiTimings const timings{.answer_limit = 2s, .exit_limit = 2s};
// Fakes need no time to settle, so the waiting that remains is for the helper, which hangs in all
// four cases.
constexpr Timings no_pauses{.clipboard_settle = 0ms,
                            .before_keys = 0ms,
                            .modifier_hold = 0ms,
                            .paste_settle = 0ms,
                            .after_late_reactivation = 0ms};

std::string field_text(std::filesystem::path const& file)
{
    std::ifstream in(file);
    // Parsing with exceptions off turns a missing, empty or broken file into a value that is no
    // object, which gives "(unreadable)" instead of ending the test.
    auto const field = nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(in), {}), nullptr, false);
    return field.is_object() ? field.value("text", std::string()) : std::string("(unreadable)");
}

TEST(InjectorLateInsertion, PastesOnlyWhenTheTextIsNotInTheField)
{
    struct Case {
        std::string_view name;
        std::string text;
        std::string on_insert;
        std::string field;
        std::vector<std::string> pasted;
    };
    // A separating space depends on the field: after "Hello world." the text arrives as " Again.",
    // in an empty field as "Again.". In the "hang" rows the field stays as it was even after the
    // paste, since the fake keyboard does not reach the file.
    Case const cases[] = {
        {"inserted, then overran", "Hello world.", "insert then hang", "Hello world. Again.", {}},
        {"empty field inserted, then overran", "", "insert then hang", "Again.", {}},
        {"overran without inserting", "Hello world.", "hang", "Hello world.", {" Again."}},
        {"empty field, overran without inserting", "", "hang", "", {"Again."}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        auto const file = dir.path() / "field.json";
        // The temporary stream is closed at the end of this statement, so the whole file is on
        // disk before a helper opens it. The caret stands at the end of the text, which makes an
        // insertion an append.
        std::ofstream(file)
            << nlohmann::json{{"text", c.text}, {"caret", c.text.size()}, {"on_insert", c.on_insert}}.dump();
        testing::ScopedEnv field_env("PARLAVO_STAND_IN_FIELD", file.c_str());
        testing::LogCapture logs;

        testing::FakeForegroundWindows windows;
        windows.add_window(platform::WindowId{1},
                           {.pid = 100, .executable = "/usr/bin/gedit", .window_class = "Gedit"});
        windows.set_active(platform::WindowId{1});
        // The window is recorded as the target before the injection, and its executable is the
        // path later passed to inject_text.
        ActiveApp active_app(windows);
        (void)active_app.get_frontmost_app(TargetCapture::Record);
        testing::FakeClipboard clipboard;
        testing::FakeKeyboard keyboard;
        platform::linux::AtspiAccessibility accessibility(timings, stand_in);
        Injector injector(clipboard, keyboard, accessibility, active_app, no_pauses);

        ASSERT_OK(injector.inject_text("Again.", "/usr/bin/gedit"));

        // Shows that the insertion was reported as failed. Without this check, the rows that
        // expect no paste would also pass on an ordinary successful insertion.
        EXPECT_TRUE(logs.contains(devlog::Level::Warn, "inject_text: UIAutomation error: "));
        EXPECT_EQ(field_text(file), c.field);
        EXPECT_EQ(clipboard.written(), c.pasted);
        std::vector<Event> const paste{{Key::Control, KeyDirection::Press},
                                       {Key::V, KeyDirection::Press},
                                       {Key::V, KeyDirection::Release},
                                       {Key::Control, KeyDirection::Release}};
        // Gedit is no terminal, so the paste goes without Shift; when the text is already in the
        // field, not even a modifier may be pressed.
        EXPECT_EQ(keyboard.events(), c.pasted.empty() ? std::vector<Event>{} : paste);
    }
}

}
}
