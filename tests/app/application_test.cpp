/*
 * Starts the whole application over fakes and checks what start-up leaves behind: tray, hotkey,
 * windows, log lines and files. A test first writes settings or makes a fake fail, then calls
 * start(), which creates the application and sets it up, and finally looks at the fakes that the
 * rig shares with it. Settings travel through a real file in a temporary folder, so they must be
 * stored before the start. Work that the application posts to the shell runs when the test calls
 * run_posted(), as no event loop runs here.
 */
#include "app/application.h"

#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "analytics/init.h"
#include "app/overlay_window.h"
#include "core/app_handle.h"
#include "core/recording_guard.h"
#include "settings/app_settings.h"
#include "shell/application_context.h"
#include "support/fake_audio_host.h"
#include "support/fake_audio_output.h"
#include "support/fake_desktop.h"
#include "support/fake_endpoint_volume.h"
#include "support/fake_global_shortcuts.h"
#include "support/fake_launch_facilities.h"
#include "support/fake_media_players.h"
#include "support/fake_shell.h"
#include "support/fake_token_store.h"
#include "support/log_capture.h"
#include "support/result_assertions.h"
#include "support/temp_dir.h"

namespace parlavo::app {
namespace {

using namespace std::chrono_literals;

// The application over fakes of every desktop facility, with the outside services on an
// address nobody listens on: start-up, its listeners and its shutdown, without a display.
struct Rig {
    Rig() { geometry->set_monitors({platform::Monitor{.name = "screen", .width = 1920, .height = 1080}}); }

    // Start-up installs the process's one analytics tracker on its runtime; the next
    // application of the test program installs its own.
    ~Rig() { analytics::uninstall_for_testing(); }

    // Writes settings.json through the same store code the application reads it with, so the start
    // sees a real file. The ASSERTs leave only this function; a failure here does not stop the
    // calling test.
    void store_settings(settings::AppSettings const& stored)
    {
        // This handle and its store are local, so both are gone before the application opens the
        // same folder.
        core::AppHandle app(dir.path(), std::make_shared<testing::FakeTokenStore>());
        auto store = app.open_store("settings.json");
        ASSERT_TRUE(store.has_value());
        (*store)->set("app_settings", stored.to_json_value());
        // An existing user's store: the one-time move of autostart to on has run already.
        (*store)->set("launch_at_login_migrated_v1", true);
        ASSERT_TRUE((*store)->save().has_value());
    }

    // Most fakes are made anew and belong to the application alone. Geometry, shortcuts and
    // launch-at-login are shared with the rig, so that tests can set them up beforehand and
    // inspect them afterwards.
    PlatformParts parts()
    {
        return PlatformParts{
            .token_store = std::make_shared<testing::FakeTokenStore>(),
            .microphone = testing::FakeAudioHost::with_microphone({48000, 1, platform::SampleFormat::I16}),
            .media_players = std::make_shared<testing::FakeMediaPlayers>(),
            .chimes = std::make_shared<testing::FakeAudioOutput>(),
            .volume = std::make_shared<testing::FakeEndpointVolumeHost>(),
            .geometry = geometry,
            .foreground = std::make_shared<testing::FakeForegroundWindows>(),
            .keyboard = std::make_shared<testing::FakeKeyboard>(),
            .clipboard = std::make_shared<testing::FakeClipboard>(),
            .accessibility = std::make_shared<testing::FakeAccessibility>(),
            .shortcuts = shortcuts,
            .launch_at_login = launch_at_login,
            .system_handler = std::make_shared<testing::FakeSystemHandler>(),
        };
    }

    // The data folder is the one store_settings() writes to. Tests that need other timings change
    // the returned copy before passing it on.
    ApplicationOptions options()
    {
        ApplicationOptions result{.data_dir = dir.path(), .timings = {}, .endpoints = {}};
        auto const nowhere = std::string("http://127.0.0.1:9");
        result.endpoints.api_base = nowhere;
        result.endpoints.health = nowhere + "/health";
        result.endpoints.speech_service = "ws://127.0.0.1:9/transcribe-websocket";
        result.endpoints.hosted_auth = {.base_url = nowhere, .anon_key = "anon", .request_timeout = 1s};
        result.endpoints.analytics = {.base_url = nowhere, .project_key = "key"};
        return result;
    }

    // Returns null only if creation fails. A failed setup is recorded as a test failure but still
    // hands back the application, so a null check alone does not prove that the start succeeded.
    std::unique_ptr<Application> start()
    {
        auto created = Application::create(parts(), shell, trays, options());
        EXPECT_OK(created);
        if (!created.has_value())
            return nullptr;
        auto application = std::move(*created);
        EXPECT_OK(application->setup(context));
        return application;
    }

    // Tests keep the application in a local variable, which is destroyed before these members. A
    // test with its own Rig has to declare it ahead of the application for the same reason.
    testing::TempDir dir;
    testing::LogCapture logs;
    // The main window exists from the beginning, so created_windows() lists only what start-up
    // adds.
    testing::FakeShell shell{{"main"}};
    testing::FakeTray trays;
    std::shared_ptr<testing::FakeDesktopGeometry> geometry = std::make_shared<testing::FakeDesktopGeometry>();
    std::shared_ptr<testing::FakeGlobalShortcuts> shortcuts = std::make_shared<testing::FakeGlobalShortcuts>();
    std::shared_ptr<testing::FakeLaunchAtLogin> launch_at_login = std::make_shared<testing::FakeLaunchAtLogin>();
    shell::ApplicationContext context;
};

// The fixture is itself a Rig, so tests use its members directly. Those that need several starts
// create further rigs of their own.
class ApplicationTest : public ::testing::Test, protected Rig { };

TEST_F(ApplicationTest, StartUpBuildsTrayHotkeyOverlayAndListeners)
{
    settings::AppSettings stored;
    // A language other than the default makes the tray label below prove that the stored settings
    // were read before the menu was built.
    stored.app_language = "es";
    stored.hotkey = "F9";
    store_settings(stored);

    auto application = start();
    ASSERT_NE(application, nullptr);

    auto icon = trays.icon("main");
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->tooltip, "Parlavo");
    ASSERT_EQ(icon->menu.size(), 2u);
    EXPECT_EQ(icon->menu[0].label, "Configuración");
    EXPECT_TRUE(icon->visible);

    // The stored hotkey leads to exactly one registration.
    ASSERT_EQ(shortcuts->registered().size(), 1u);

    auto const windows = shell.created_windows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].label, "recording-overlay");
    EXPECT_FALSE(windows[0].visible);
    EXPECT_FALSE(windows[0].focusable);

    EXPECT_TRUE(logs.contains(devlog::Level::Info, "Parlavo started"));
    EXPECT_TRUE(logs.contains("WarmAudioCapture: raw_mode set to true"));

    // The page's "frontend-ready" brings the hidden main window up.
    EXPECT_FALSE(shell.recorder().is_visible("main"));
    // The event only leads to posted work; the window appears once run_posted() has carried it
    // out.
    shell.page_emits("frontend-ready", nullptr);
    shell.run_posted();
    EXPECT_TRUE(shell.recorder().is_visible("main"));

    // Closing it only hides it.
    EXPECT_EQ(shell.request_close("main"), shell::CloseRequest::Prevent);
    EXPECT_FALSE(shell.recorder().is_visible("main"));

    // The pages reach the program's commands through the dispatcher start-up installed.
    auto platform_name = shell.invoke("get_platform", nlohmann::json::object());
    // This answer is there as soon as the call returns, while the sign-in state below is answered
    // later and has to be waited for.
    ASSERT_TRUE(platform_name->answer().has_value());
    EXPECT_EQ(platform_name->answer()->value, "linux");
    auto auth_state = shell.invoke("get_auth_state", nlohmann::json::object());
    auto const answered = auth_state->wait(5s);
    ASSERT_TRUE(answered.has_value());
    EXPECT_TRUE(answered->resolved) << answered->value.dump();
    // The fallback is true, so an answer without the field fails the check instead of passing as
    // signed out.
    EXPECT_EQ(answered->value.value("is_signed_in", true), false);

    application->shutdown();
    // Shutdown has to give the hotkey back to the system; how often it asks for that is left open.
    EXPECT_GE(shortcuts->unregister_calls(), 1);
}

// A save killed halfway leaves its temporary file, which holds the user's own texts. Start-up
// clears those of every store, not only of the stores a session happens to open.
TEST_F(ApplicationTest, StartUpRemovesTheTemporariesOfInterruptedSaves)
{
    // Creates a proper settings.json, which must survive the clean-up that removes the temporaries
    // beside it.
    store_settings({});
    // Two leftovers of one store with different endings: the clean-up has to match the pattern of
    // the name and remove more than one file per store.
    auto const stale = {dir.path() / "personalization.json.tmp-AbC123", dir.path() / "personalization.json.tmp-x9Y8z7"};
    for (auto const& path : stale)
        testing::write_text_file(path, R"({"pairs": [["teh", "the"]]})");

    auto application = start();
    ASSERT_NE(application, nullptr);

    for (auto const& path : stale)
        EXPECT_FALSE(std::filesystem::exists(path)) << path;
    // The clean-up goes by the temporary ending and leaves the finished store alone.
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "settings.json"));
    application->shutdown();
}

TEST_F(ApplicationTest, TrayVisibilityAndAutostartFollowTheStoredSettings)
{
    struct Row {
        char const* name;
        bool show_bar;
        bool show_in_dock;
        bool launch_at_login;
        bool tray_visible;
    };
    // The tray icon follows the bar setting, except in the second row: with the dock entry off as
    // well, the icon stays visible as the last way back to the window.
    for (auto const& row : {Row{"bar off, dock on: hidden", false, true, false, false},
                            Row{"both off: kept, or nothing would bring the window back", false, false, true, true},
                            Row{"bar on", true, false, true, true}}) {
        SCOPED_TRACE(row.name);
        // Each row gets its own data folder, shell and fakes, so the call counts below start at
        // zero and no stored settings carry over.
        Rig rig;
        settings::AppSettings stored;
        stored.system_settings.show_bar = row.show_bar;
        stored.system_settings.show_in_dock = row.show_in_dock;
        stored.system_settings.launch_at_login = row.launch_at_login;
        rig.store_settings(stored);

        auto application = rig.start();
        ASSERT_NE(application, nullptr);
        auto icon = rig.trays.icon("main");
        ASSERT_TRUE(icon.has_value());
        EXPECT_EQ(icon->visible, row.tray_visible);
        // Start-up only turns autostart on; turning it off is the settings save's business.
        EXPECT_EQ(rig.launch_at_login->enable_calls(), row.launch_at_login ? 1 : 0);
        EXPECT_EQ(rig.launch_at_login->disable_calls(), 0);
    }
}

TEST_F(ApplicationTest, StartFailsWhenTheOverlayOrTrayCannotBeMade)
{
    {
        // The creation of the application still succeeds; the refused window is first needed in
        // setup(), which has to pass the error on.
        shell.fail_create_window_with("no compositor");
        auto created = Application::create(parts(), shell, trays, options());
        ASSERT_OK(created);
        EXPECT_ERROR((*created)->setup(context));
        shell.fail_create_window_with(std::nullopt);
    }
    {
        // The second half needs a fresh rig, as the fixture's own has already been through a
        // failed setup. Here the window can be made and the tray alone is refused.
        Rig rig;
        rig.trays.fail_create_with("no tray");
        auto created = Application::create(rig.parts(), rig.shell, rig.trays, rig.options());
        ASSERT_OK(created);
        EXPECT_ERROR((*created)->setup(rig.context));
    }
}

TEST_F(ApplicationTest, MainWindowIsShownWhenItsPageNeverReportsReady)
{
    auto application = [&] {
        auto created = Application::create(parts(), shell, trays, [&] {
            auto quick = options();
            // Shortens the wait for the page to 50 ms. No page reports ready in this test, so this
            // limit is the only thing that can bring the window up.
            quick.timings.frontend_ready_limit = 50ms;
            return quick;
        }());
        EXPECT_OK(created);
        EXPECT_OK((*created)->setup(context));
        return std::move(*created);
    }();
    EXPECT_FALSE(shell.recorder().is_visible("main"));
    // The limit runs on real time, so the test keeps running posted work until the window shows,
    // for five seconds at most.
    for (auto const until = std::chrono::steady_clock::now() + 5s;
         !shell.recorder().is_visible("main") && std::chrono::steady_clock::now() < until;) {
        shell.run_posted();
        std::this_thread::sleep_for(10ms);
    }
    // The loop also ends when its time is up, so the result has to be checked once more.
    EXPECT_TRUE(shell.recorder().is_visible("main"));
    EXPECT_TRUE(logs.contains(devlog::Level::Warn, "did not report ready"));
}

TEST_F(ApplicationTest, AutostartFailureIsLoggedAndTheStartGoesOn)
{
    settings::AppSettings stored;
    stored.system_settings.launch_at_login = true;
    store_settings(stored);
    // Has to be set before the start, since autostart is turned on during setup. The fake is
    // shared with the application, so the failure reaches it.
    launch_at_login->fail_with("read-only config folder");

    auto application = start();
    // That the start goes on is checked inside start(), which expects setup() to succeed in spite
    // of the error.
    ASSERT_NE(application, nullptr);
    EXPECT_TRUE(logs.contains(devlog::Level::Error, "Failed to enable autostart on startup: "));
    EXPECT_TRUE(trays.has_tray("main"));
}

TEST_F(ApplicationTest, UnreadableSettingsFileIsLoggedAndTheStartGoesOn)
{
    // A folder in the file's place cannot be read as a file, and the entry inside keeps it from
    // being removed or replaced like an empty one.
    std::filesystem::create_directories(dir.path() / "settings.json" / "keep");

    auto application = start();
    ASSERT_NE(application, nullptr);
    // The message names both consequences: defaults are used for this run, and changes will not be
    // kept.
    EXPECT_TRUE(logs.contains(devlog::Level::Error, "Failed to open the settings file, using the defaults; "
                                                    "settings cannot be saved: "));
    EXPECT_TRUE(trays.has_tray("main"));
}

TEST_F(ApplicationTest, DeepLinksAreLoggedMaskedAndOnlyCallbacksAreActedOn)
{
    auto application = start();
    ASSERT_NE(application, nullptr);

    // No sign-in is pending, so the callback is refused by the account side; what matters
    // here is that it was handed on and that no secret reached the log.
    application->deliver_launch({"parlavo://auth/callback?code=secret-code", "parlavo://other?token=abc"});
    EXPECT_TRUE(logs.contains(devlog::Level::Info, "Deep link received: "));
    EXPECT_FALSE(logs.contains("secret-code"));
    // The token sits in a link that is not a callback, so masking has to cover every link that is
    // logged, not just the sign-in ones.
    EXPECT_FALSE(logs.contains("abc"));

    shell.page_emits("deep-link://new-url", "not a list");
    // Both counts come from the two links delivered above; a payload that is not a list is dropped
    // without a log line of this kind.
    EXPECT_EQ(logs.count("Deep link received: "), 2u);

    // A later launch without links shows the main window.
    application->deliver_launch({});
    EXPECT_TRUE(shell.recorder().is_visible("main"));
}

}
}
