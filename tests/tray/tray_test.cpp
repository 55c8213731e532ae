/*
 * Drives the tray functions against a fake tray and a fake shell, then reads back the icon, the
 * window requests, the exit code and the log. Tests of clicks and visibility build the icon "main"
 * first, because the event or setting is applied to that icon. The dictation state is reached
 * through free functions rather than an object the test owns, so the fixture has to bring it back
 * to idle itself.
 */
#include "tray/tray.h"

#include <gtest/gtest.h>

#include "core/recording_guard.h"
#include "support/fake_shell.h"
#include "support/log_capture.h"
#include "support/result_assertions.h"

namespace parlavo::tray {
namespace {

using testing::FakeShell;
using testing::FakeTray;
using testing::WindowAction;
using testing::WindowRequest;

// The fake tray, with the image it was asked to decode kept and the decoder's answer chosen
// by the test.
class InspectingTray final : public shell::TrayFacility {
public:
    core::ShellResult decode_png_image(std::vector<std::uint8_t> const& png) override
    {
        decoded = png;
        // The optional is tested, not its text, so even an empty text makes decoding fail. The
        // image has been kept by then, and the inner fake never sees it.
        if (decode_failure)
            return tl::unexpected(core::ShellError{*decode_failure});
        return inner.decode_png_image(png);
    }
    core::ShellResult create_tray_icon(shell::TrayIconSpec spec) override
    {
        // Has to be copied before the spec is moved on, since the move may leave its image empty.
        created_png = spec.png;
        return inner.create_tray_icon(std::move(spec));
    }
    bool has_tray(std::string_view id) const override { return inner.has_tray(id); }
    core::ShellResult set_tray_menu(std::string_view id, std::vector<shell::MenuItem> menu) override
    {
        return inner.set_tray_menu(id, std::move(menu));
    }
    core::ShellResult set_tray_visible(std::string_view id, bool visible) override
    {
        return inner.set_tray_visible(id, visible);
    }

    FakeTray inner;
    // While this is set, every decode fails with its text; reset() hands decoding back to the
    // inner fake.
    std::optional<std::string> decode_failure;
    std::vector<std::uint8_t> decoded;
    std::vector<std::uint8_t> created_png;
};

// The ids and their order are fixed here, and comparing two menus compares them as lists, so a
// menu with Quit first would not be equal.
std::vector<shell::MenuItem> menu(std::string settings, std::string quit)
{
    return {{"settings", std::move(settings)}, {"quit", std::move(quit)}};
}

// PNG stores the most significant byte first: 00 00 00 2C gives 44. Each byte is widened to
// unsigned before its shift, because a plain byte would become a signed int and could shift into
// the sign bit. The caller makes sure that at + 3 lies inside the vector.
std::uint32_t big_endian(std::vector<std::uint8_t> const& bytes, std::size_t at)
{
    return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 | std::uint32_t(bytes[at + 2]) << 8
           | std::uint32_t(bytes[at + 3]);
}

class TrayTest : public ::testing::Test {
protected:
    // Also runs after a failed ASSERT, so a test that stops in the middle of a dictation does not
    // hand that state to the next one.
    ~TrayTest() override { core::exit_to_idle(); }

    TrayLinks links() { return {.trays = tray, .shell = shell}; }
    FakeTray& fake() { return tray.inner; }

    InspectingTray tray;
    FakeShell shell;
    testing::LogCapture log;
};

// The code is matched whole and with its case: "pt-BR" and "es " with a trailing space get English
// labels, not those of the language they begin with.
TEST(TrayLabels, OnlyExactPortugueseAndSpanishCodesTranslateTheMenu)
{
    struct Case {
        std::string_view name;
        std::string_view language;
        TrayLabels labels;
    };
    TrayLabels const english{"Settings", "Quit"};
    Case const cases[] = {
        {"portuguese", "pt", {"Configurações", "Sair"}},
        {"spanish", "es", {"Configuración", "Salir"}},
        {"english", "en", english},
        {"empty", "", english},
        {"upper-case code", "PT", english},
        {"regional code", "pt-BR", english},
        {"other language", "fr", english},
        {"code with a space", "es ", english},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tray_labels(c.language), c.labels);
    }
}

TEST_F(TrayTest, BuildCreatesTheIconWithItsMenuInTheSettingsLanguage)
{
    ASSERT_OK(build_tray(links(), "es"));

    auto const icon = fake().icon("main");
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->tooltip, "Parlavo");
    EXPECT_EQ(icon->menu, menu("Configuración", "Salir"));
    EXPECT_TRUE(icon->visible);
    // The embedded image: a PNG header of 44 x 28 pixels, 8 bits of grey with alpha.
    auto const& png = tray.created_png;
    // Byte 25 is the last one read below, so at least 26 bytes must be there before any indexing.
    ASSERT_GE(png.size(), 26u);
    EXPECT_EQ(png, tray.decoded);
    // Eight signature bytes and a four-byte chunk length come first, which puts the chunk's name
    // at 12, the width at 16 and the height at 20.
    EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
    EXPECT_EQ(big_endian(png, 16), 44u);
    EXPECT_EQ(big_endian(png, 20), 28u);
    EXPECT_EQ(png[24], 8);
    EXPECT_EQ(png[25], 4);
}

// A decoding error gains the prefix "Failed to load tray icon: ", while an error from creating the
// icon is passed on unchanged.
TEST_F(TrayTest, BuildFailuresReachTheCallerWithoutAnIcon)
{
    tray.decode_failure = "unexpected end of file";
    auto const undecodable = build_tray(links(), "en");
    ASSERT_FALSE(undecodable.has_value());
    EXPECT_EQ(undecodable.error().to_string(), "Failed to load tray icon: unexpected end of file");
    EXPECT_FALSE(fake().has_tray("main"));

    // Decoding has to succeed again, or the build would stop before it reaches the creation that
    // is to fail.
    tray.decode_failure.reset();
    fake().fail_create_with("no status notifier host");
    auto const refused = build_tray(links(), "en");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().to_string(), "no status notifier host");
}

// Unlike Settings, Quit does not ask whether a dictation runs. The exit code is an optional, so
// comparing it with 0 also fails when no exit was requested.
TEST_F(TrayTest, QuitEndsTheProcessWithCodeZeroEvenWhileDictating)
{
    ASSERT_OK(build_tray(links(), "en"));
    (void)core::enter_injecting();
    fake().click("main", "quit");
    EXPECT_EQ(shell.exit_code(), 0);
}

TEST_F(TrayTest, SettingsOpensTheMainWindowOnlyWhileNoDictationRuns)
{
    ASSERT_OK(build_tray(links(), "en"));
    auto& recorder = shell.recorder();
    std::vector<WindowRequest> const shown = {{"main", WindowAction::Show}, {"main", WindowAction::Focus}};

    for (auto const state : {core::RecordingGuardState::Recording, core::RecordingGuardState::Injecting}) {
        // Nothing returns to idle between the passes, so the second one enters injecting from
        // recording. The casts give both branches the type void.
        state == core::RecordingGuardState::Recording ? (void)core::enter_recording() : (void)core::enter_injecting();
        fake().click("main", "settings");
    }
    EXPECT_TRUE(recorder.window_requests().empty());
    EXPECT_TRUE(shell.unminimized().empty());

    // The clicks during the dictation were dropped, not kept for its end.
    (void)core::exit_to_idle();
    // Runs anything the clicks may have posted, so that a window opened late would show up here.
    shell.run_posted();
    EXPECT_TRUE(recorder.window_requests().empty());

    fake().click("main", "settings");
    EXPECT_EQ(recorder.window_requests(), shown);
    // Unminimizing is recorded apart from the window requests, so its place relative to Show and
    // Focus is not checked.
    EXPECT_EQ(shell.unminimized(), std::vector<std::string>{"main"});
    EXPECT_FALSE(shell.exit_code().has_value());
}

// The handler is called directly, because a built menu has no items with these ids to click.
TEST_F(TrayTest, OtherItemIdsDoNothing)
{
    ASSERT_OK(build_tray(links(), "en"));
    for (auto const* id : {"Settings", "QUIT", "", "settings "})
        on_tray_menu_event(links(), id);
    EXPECT_TRUE(shell.recorder().window_requests().empty());
    EXPECT_FALSE(shell.exit_code().has_value());
}

TEST_F(TrayTest, ShowingTheMainWindowTriesEveryStepAndNeedsTheWindow)
{
    // A failing Show must not keep Focus from being tried.
    shell.recorder().fail_with("window is being destroyed");
    show_settings_window(shell);
    EXPECT_EQ(shell.recorder().window_requests(),
              (std::vector<WindowRequest>{{"main", WindowAction::Show}, {"main", WindowAction::Focus}}));
    EXPECT_EQ(shell.unminimized(), std::vector<std::string>{"main"});

    // This shell knows only the overlay, so the lookup of "main" fails: an error is logged and no
    // step is tried.
    FakeShell without_main({"recording-overlay"});
    show_settings_window(without_main);
    EXPECT_TRUE(without_main.recorder().window_requests().empty());
    EXPECT_TRUE(without_main.unminimized().empty());
    EXPECT_TRUE(log.contains(devlog::Level::Error, "Settings window not found"));
}

TEST_F(TrayTest, ALanguageChangeRelabelsTheIconAndLeavesItsVisibility)
{
    ASSERT_OK(build_tray(links(), "en"));
    // Hidden first, because a freshly built icon is visible and a relabelling that showed it again
    // would go unnoticed.
    ASSERT_TRUE(fake().set_tray_visible("main", false).has_value());

    update_tray_language(links(), "pt");
    auto icon = fake().icon("main");
    EXPECT_EQ(icon->menu, menu("Configurações", "Sair"));
    EXPECT_FALSE(icon->visible);
    EXPECT_EQ(icon->tooltip, "Parlavo");

    // A refused menu leaves the old one in place: the labels stay Portuguese although Spanish was
    // asked for.
    fake().fail_set_menu_with("menu is busy");
    update_tray_language(links(), "es");
    EXPECT_EQ(fake().icon("main")->menu, menu("Configurações", "Sair"));
    EXPECT_TRUE(log.contains(devlog::Level::Error, "Failed to set tray menu: menu is busy"));
}

// Having no icon is an ordinary state here: none is created and no error is logged.
TEST_F(TrayTest, ALanguageChangeWithoutAnIconIsSilent)
{
    update_tray_language(links(), "pt");
    EXPECT_FALSE(fake().has_tray("main"));
    EXPECT_TRUE(log.records().empty());
}

// The icon is hidden only when the bar is off and the dock is on. With both off the application
// would have no visible entry, so the bar wins and a warning is logged.
TEST_F(TrayTest, VisibilityFollowsTheBarAndDockSettings)
{
    struct Case {
        std::string_view name;
        bool show_bar;
        bool show_in_dock;
        bool visible;
        bool warned;
    };
    Case const cases[] = {
        {"bar on, dock off", true, false, true, false},
        {"bar on, dock on", true, true, true, false},
        {"bar off, dock on", false, true, false, false},
        {"both off keeps the bar", false, false, true, true},
    };
    ASSERT_OK(build_tray(links(), "en"));
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // One capture per row, so that a warning from another row cannot count for this one.
        testing::LogCapture row_log;
        // Start from the opposite, so that the row has to change the icon.
        ASSERT_TRUE(fake().set_tray_visible("main", !c.visible).has_value());
        settings::SystemSettings system;
        system.show_bar = c.show_bar;
        system.show_in_dock = c.show_in_dock;

        EXPECT_EQ(tray_visible_for(system), c.visible);
        apply_tray_visibility(links(), system);
        EXPECT_EQ(fake().icon("main")->visible, c.visible);
        EXPECT_EQ(
            row_log.contains(devlog::Level::Warn, "Cannot hide both menu bar and dock icon; keeping menu bar visible"),
            c.warned);
    }
}

TEST_F(TrayTest, VisibilityFailuresAndAMissingIconAreIgnored)
{
    settings::SystemSettings hidden;
    hidden.show_bar = false;
    hidden.show_in_dock = true;
    apply_tray_visibility(links(), hidden);
    EXPECT_FALSE(fake().has_tray("main"));

    ASSERT_OK(build_tray(links(), "en"));
    // The settings ask for a hidden icon, so finding it still visible shows that the refused call
    // changed nothing.
    fake().fail_set_visible_with("tray went away");
    apply_tray_visibility(links(), hidden);
    EXPECT_TRUE(fake().icon("main")->visible);
}

}
}
