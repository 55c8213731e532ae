/*
 * Covers reading and saving settings by command: what a page is shown, what lands in the stored
 * file, and what a save changes in the rest of the program. A page sends back a whole record, so
 * the tests build one from the defaults plus a few changes. Device id, session tokens and API
 * address belong to the program, and the page's values for tokens and address are not taken over.
 * A save writes the file first; tray, shortcut, autostart, analytics and upload follow only if
 * that write succeeded. The upload and the hotkey registration run outside the test's own thread,
 * so some tests poll or hold them.
 */
#include <filesystem>
#include <regex>

#include <gtest/gtest.h>

#include "fixture/command_fixture.h"
#include "settings/app_settings.h"
#include "settings/load_settings.h"
#include "support/log_capture.h"
#include "tray/tray.h"

namespace parlavo::commands::test {
namespace {

// The record as a page sends it back: what get_settings answered, with changes.
nlohmann::json page_record(nlohmann::json changes = nlohmann::json::object())
{
    // The changes go in as a JSON merge patch: nested objects are merged key by key, arrays are
    // replaced whole, and a null would remove its key. So {"system_settings": {"show_bar": false}}
    // leaves the other system settings at their defaults.
    auto record = nlohmann::json::parse(settings::AppSettings{}.write_json());
    record.merge_patch(changes);
    return record;
}

class SettingsCommands : public CommandFixture {
protected:
    nlohmann::json save(nlohmann::json changes)
    {
        // Goes through resolved, so it is meant for saves that succeed. Tests of a rejected save
        // or of one still running call the command themselves.
        return resolved("save_settings", {{"settings", page_record(changes)}});
    }

    // The uploads the API received so far.
    std::vector<testing::RecordedRequest> uploads()
    {
        std::vector<testing::RecordedRequest> puts;
        // The path also serves the GET of a pull, so the method has to be checked to count uploads
        // alone.
        for (auto const& request : api.http().requests_to("/v1/settings"))
            if (request.method == "PUT")
                puts.push_back(request);
        return puts;
    }
};

TEST_F(SettingsCommands, FirstReadCreatesAndStoresTheDeviceId)
{
    testing::LogCapture logs;
    auto const reply = resolved("get_settings");
    ASSERT_TRUE(reply["device_id"].is_string());
    auto const id = reply["device_id"].get<std::string>();
    // The pattern is a random UUID of version 4: the third group starts with 4 and the fourth with
    // 8, 9, a or b, all in lower case.
    EXPECT_TRUE(
        std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    EXPECT_TRUE(logs.contains(devlog::Level::Info, "Generated new device_id: " + id));
    // The id must be on disk after the very first read; otherwise the next start would create
    // another one.
    EXPECT_EQ(stored_settings()["device_id"], id);
    EXPECT_EQ(stored_settings()["hotkey"], "F9");

    EXPECT_EQ(resolved("get_settings")["device_id"], id) << "created once";
}

TEST_F(SettingsCommands, UnreadableStoredRecordIsReplacedByTheDefaultsWithAnId)
{
    // This record has no hotkey, and as a result the whole record is given up: llm_enabled comes
    // back as true, not as the stored false. The defaults are also written over the file, not just
    // replied.
    write_stored_settings({{"llm_enabled", false}});
    auto const reply = resolved("get_settings");
    EXPECT_EQ(reply["hotkey"], "F9");
    EXPECT_EQ(reply["llm_enabled"], true);
    ASSERT_TRUE(reply["device_id"].is_string());
    EXPECT_EQ(stored_settings()["hotkey"], "F9");
    EXPECT_EQ(stored_settings()["device_id"], reply["device_id"]);
}

TEST_F(SettingsCommands, RepliesNeverCarryTheSessionTokens)
{
    sign_in();
    auto const reply = resolved("get_settings");
    EXPECT_EQ(reply["access_token"], "");
    EXPECT_EQ(reply["refresh_token"], "");
    // Fixes the number of keys in the reply, so a field added to or removed from the record has to
    // be matched here. The token keys stay present with empty text.
    EXPECT_EQ(reply.size(), 23u);
}

TEST_F(SettingsCommands, LocalhostProxyIsBlankInTheReplyAndKeptInTheStore)
{
    // The record already has a device id, so the read has no new id to store.
    write_stored_settings(
        {{"hotkey", "F9"}, {"llm_enabled", true}, {"proxy_url", "http://localhost:8787"}, {"device_id", "existing"}});
    EXPECT_EQ(resolved("get_settings")["proxy_url"], "");
    EXPECT_EQ(stored_settings()["proxy_url"], "http://localhost:8787");
}

TEST_F(SettingsCommands, SaveStoresThePageRecordWithTheSessionsKeys)
{
    auto const tokens = sign_in();
    EXPECT_EQ(save({{"custom_instructions", "formal"},
                    {"access_token", "page-token"},
                    {"proxy_url", "https://elsewhere.example"}}),
              nullptr);
    auto const stored = stored_settings();
    EXPECT_EQ(stored["custom_instructions"], "formal");
    EXPECT_EQ(stored["access_token"], "") << "tokens live in the credential store only";
    // The page's address is replaced by the built-in one in the file as well, so a later start
    // cannot pick it up.
    EXPECT_EQ(stored["proxy_url"], settings::default_proxy_url()) << "a page cannot move the API base";
    EXPECT_EQ(token_store().stored()->access_token, tokens.access_token);

    // The upload went to the program's own API base with the session's token.
    for (int i = 0; i < 500 && uploads().empty(); ++i)
        std::this_thread::sleep_for(10ms);
    auto const puts = uploads();
    // The polling above waits up to 5 seconds (500 times 10 ms), because save_settings can answer
    // before its upload has arrived. This check also stops before puts[0] is read from an empty
    // list.
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].header("Authorization"), "Bearer " + tokens.access_token);
    EXPECT_EQ(puts[0].json()["settings"]["custom_instructions"], "formal");
}

TEST_F(SettingsCommands, SaveWhileSignedOutUploadsNothing)
{
    EXPECT_EQ(save({{"access_token", "page-token"}}), nullptr);
    EXPECT_EQ(stored_settings()["access_token"], "");
    // With no push pending, nothing can arrive later, so the upload list can be checked at once
    // without polling.
    EXPECT_EQ(sequencer.pending_pushes(), 0u);
    EXPECT_TRUE(uploads().empty());
}

TEST_F(SettingsCommands, SaveNeverBringsBackAnOlderTokenPair)
{
    auto const first = sign_in();
    // Keeps the record as it was before the refresh; it is sent back later like the form of a page
    // that has been open for a while.
    auto const page = resolved("get_settings");
    // The session is refreshed after the page read the record.
    auto const refreshed = auth_server.issue_session("ana@example.com");
    // The refresh is applied together with the refresh token it replaces, here the one from the
    // first sign-in.
    auto applied = on_runtime(
        auth_manager->apply_refreshed_tokens({refreshed.access_token, refreshed.refresh_token}, first.refresh_token));
    ASSERT_TRUE(applied.has_value());
    auto record = page;
    record["access_token"] = first.access_token;
    record["refresh_token"] = first.refresh_token;
    EXPECT_EQ(resolved("save_settings", {{"settings", record}}), nullptr);

    // Both views must hold the new pair: the credential store itself and the settings as the
    // program loads them.
    EXPECT_EQ(token_store().stored()->access_token, refreshed.access_token);
    EXPECT_EQ(settings::load_settings(harness.app).refresh_token, refreshed.refresh_token);
}

TEST_F(SettingsCommands, TokensStillOnlyInTheFileSurviveASave)
{
    // The credential store cannot be read: the file's old token texts are the only copy.
    token_store().fail_reads(true);
    write_stored_settings(nlohmann::json::parse(
        settings::AppSettings{.access_token = "file-access", .refresh_token = "file-refresh"}.write_json()));
    // The page's record does not contain the file's tokens, so the save has to carry them over
    // from the old file. Writing the page's values would lose the session for good.
    EXPECT_EQ(save({{"hotkey", "F8"}}), nullptr);
    EXPECT_EQ(stored_settings()["hotkey"], "F8");
    EXPECT_EQ(stored_settings()["access_token"], "file-access");
    EXPECT_EQ(stored_settings()["refresh_token"], "file-refresh");
}

TEST_F(SettingsCommands, ChangedKeysAreReportedInTheirOrder)
{
    struct Case {
        std::string_view name;
        nlohmann::json changes;
        nlohmann::json changed;
    };
    // A change to the dictionary alone still sends an event, with an empty list. The swapped row
    // repeats F8 and es from the row before, so languages alone is reported; en, pt against pt, en
    // counts as a change because order matters. launch_at_login is reported by its own name,
    // without system_settings. The last row changes all compared keys and so fixes their order.
    Case const cases[] = {
        {"only the dictionary", {{"dictionary", {{{"word", "Parlavo"}}}}}, nlohmann::json::array()},
        {"hotkey and language", {{"hotkey", "F8"}, {"app_language", "es"}}, {"hotkey", "app_language"}},
        {"languages swapped", {{"hotkey", "F8"}, {"app_language", "es"}, {"languages", {"pt", "en"}}}, {"languages"}},
        {"every compared key",
         {{"hotkey", "F7"},
          {"app_language", "en"},
          {"llm_enabled", false},
          {"system_settings", {{"launch_at_login", false}}},
          {"languages", {"en"}},
          {"custom_instructions", "x"}},
         {"hotkey", "app_language", "llm_enabled", "launch_at_login", "languages", "custom_instructions"}},
    };
    // Each row changes the record the previous one saved, as a page does.
    auto record = page_record({{"languages", {"en", "pt"}}});
    // Gives the first row a known record to be compared with. The event of this save falls into
    // the count taken before that row.
    resolved("save_settings", {{"settings", record}});
    for (auto const& row : cases) {
        SCOPED_TRACE(row.name);
        auto const before = analytics.tracked("settings_changed").size();
        record.merge_patch(row.changes);
        resolved("save_settings", {{"settings", record}});
        auto const tracked = analytics.tracked("settings_changed");
        // Exactly one event for each save, which also makes back() the event of this row.
        ASSERT_EQ(tracked.size(), before + 1);
        EXPECT_EQ(tracked.back(), (nlohmann::json{{"changed_settings", row.changed}}));
    }
}

TEST_F(SettingsCommands, SaveAppliesTheChangeToTheProgram)
{
    testing::LogCapture logs;
    EXPECT_EQ(save({{"hotkey", "F8"}, {"app_language", "es"}}), nullptr);

    // The expected labels come from the tray code itself, so the test checks that the language was
    // applied and does not depend on the wording of the translation.
    auto const labels = tray::tray_labels("es");
    auto const icon = trays.icon("main");
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->menu, (std::vector<shell::MenuItem>{{"settings", labels.settings}, {"quit", labels.quit}}));
    EXPECT_TRUE(logs.contains(devlog::Level::Info, "App language changed to es, updating tray labels"));
    // The list is compared whole: F8 must be the one registered shortcut, with no earlier hotkey
    // left beside it.
    EXPECT_EQ(shortcuts.registered(), std::vector<platform::Shortcut>{*platform::parse_shortcut("F8")});
    EXPECT_TRUE(logs.contains("Settings saved"));
    EXPECT_TRUE(logs.contains("WarmAudioCapture: raw_mode set to true"));

    auto const calls = analytics.calls();
    ASSERT_FALSE(calls.empty());
    // The account properties have to be set before any event is tracked, so the very first
    // analytics call is checked.
    EXPECT_EQ(calls.front().name, "set_account_properties");
    // These braces make the array ["proxy", true], not an object, because the elements are not
    // themselves key and value pairs.
    EXPECT_EQ(calls.front().arguments, (nlohmann::json{"proxy", true}));
}

TEST_F(SettingsCommands, HotkeyRegistrationLeavesTheRuntimeFree)
{
    // Must come before the save, or the registration could finish before the test looks at it.
    shortcuts.hold_registrations();
    auto save = shell.invoke("save_settings", {{"settings", page_record({{"hotkey", "F8"}})}});
    // From here on the save is known to be inside the registration, so the runtime is tested while
    // it is really being held up.
    ASSERT_TRUE(shortcuts.wait_for_waiting_registration(10s));

    // Dictations and other commands go on while the registration waits for the X11 thread.
    bool ran = false;
    // The small coroutine can finish only if the runtime still has a thread to run it. Its lambda
    // captures nothing, so the coroutine does not depend on the temporary lambda object after the
    // call.
    EXPECT_NO_THROW(ran = on_runtime([]() -> asio::awaitable<bool> { co_return true; }()));
    // Released before the answer is awaited; the save cannot complete while its registration is
    // held.
    shortcuts.release_registrations();
    EXPECT_TRUE(ran);
    auto const answer = save->wait(20s);
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->resolved) << answer->value;
    EXPECT_EQ(shortcuts.registered(), std::vector<platform::Shortcut>{*platform::parse_shortcut("F8")});
}

TEST_F(SettingsCommands, UnchangedHotkeyAndLanguageTouchNeitherTrayMenuNorShortcut)
{
    save({{"custom_instructions", "x"}});
    // An empty menu means that the save did not set one. The shortcut is checked in both
    // directions, since registering the same key again would also interrupt it.
    EXPECT_TRUE(trays.icon("main")->menu.empty());
    EXPECT_TRUE(shortcuts.registered().empty());
    EXPECT_EQ(shortcuts.unregister_calls(), 0);
}

TEST_F(SettingsCommands, TrayVisibility)
{
    struct Case {
        bool show_bar;
        bool show_in_dock;
        bool visible;
    };
    // The icon is visible when show_bar is true or show_in_dock is false. Bar false with dock true
    // hides it; with both false it stays, so that the program can still be reached.
    Case const cases[] = {{true, false, true}, {true, true, true}, {false, true, false}, {false, false, true}};
    for (auto const& row : cases) {
        SCOPED_TRACE(fmt::format("bar {} dock {}", row.show_bar, row.show_in_dock));
        testing::LogCapture logs;
        save({{"system_settings", {{"show_bar", row.show_bar}, {"show_in_dock", row.show_in_dock}}}});
        EXPECT_EQ(trays.icon("main")->visible, row.visible);
        // The warning is expected in the last row alone, where the request to hide the bar is
        // overruled.
        EXPECT_EQ(
            logs.contains(devlog::Level::Warn, "Cannot hide both menu bar and dock icon; keeping menu bar visible"),
            !row.show_bar && !row.show_in_dock);
    }
}

TEST_F(SettingsCommands, LaunchAtLoginFollowsEverySave)
{
    save({{"system_settings", {{"launch_at_login", true}}}});
    save({{"system_settings", {{"launch_at_login", true}}}});
    // The second save changes nothing, yet it enables autostart again. Saving therefore also
    // repairs an autostart entry that was lost outside the program.
    EXPECT_EQ(launch_at_login.enable_calls(), 2);
    save({{"system_settings", {{"launch_at_login", false}}}});
    EXPECT_EQ(launch_at_login.disable_calls(), 1);
    EXPECT_FALSE(launch_at_login.enabled());

    testing::LogCapture logs;
    launch_at_login.fail_with("read-only autostart folder");
    // Autostart is applied after the record is stored, so its failure is logged and the save still
    // resolves.
    EXPECT_EQ(save({{"system_settings", {{"launch_at_login", true}}}}), nullptr);
    EXPECT_TRUE(logs.contains(devlog::Level::Error, "Failed to enable autostart: read-only autostart folder"));
}

TEST_F(SettingsCommands, FailedWriteRejectsAndAppliesNothing)
{
    sign_in();
    // Lets the program store a record first, so that a real file is there to be replaced by the
    // folder.
    resolved("get_settings");
    // The file's place is taken by a folder: the store cannot replace it.
    std::filesystem::remove(settings_path());
    std::filesystem::create_directory(settings_path());
    // The inner folder keeps the blocking folder from being empty, so it cannot simply be removed
    // as an empty one.
    std::filesystem::create_directory(settings_path() / "keep");

    auto const text =
        rejected("save_settings", {{"settings", page_record({{"hotkey", "F8"}, {"app_language", "es"}})}});
    EXPECT_TRUE(text.starts_with("Config error: Failed to save store: ")) << text;
    // From here on each check covers one effect a save normally has. Signing in first matters for
    // the last two: without a session there would be no upload in any case.
    EXPECT_TRUE(analytics.tracked("settings_changed").empty());
    EXPECT_TRUE(trays.icon("main")->menu.empty());
    EXPECT_TRUE(shortcuts.registered().empty());
    // Autostart follows even an unchanged save, so a sum of 0 shows that the save stopped at the
    // failed write.
    EXPECT_EQ(launch_at_login.enable_calls() + launch_at_login.disable_calls(), 0);
    EXPECT_EQ(sequencer.pending_pushes(), 0u);
    EXPECT_TRUE(uploads().empty());
}

}
}
