/*
 * Tests sync_settings, which fetches the server's settings, merges them into the local record,
 * stores the result and replies with it. When the server has nothing usable, the local record is
 * uploaded instead. The harder cases run a pull and a save at the same time and fix their order
 * with delayed replies, a held hotkey registration and a flag that releases the server's answer.
 * The recorded sequence of PUT and GET then shows whether the pull waited for an older save. A
 * pull already under way must keep what a save changed in the meantime.
 */
#include <chrono>
#include <atomic>
#include <memory>

#include <gtest/gtest.h>

#include "fixture/command_fixture.h"
#include "settings/app_settings.h"
#include "support/log_capture.h"

namespace parlavo::commands::test {
namespace {

class SettingsPull : public CommandFixture {
protected:
    // Uploads and pulls share one path, so the method tells them apart.
    std::size_t uploads()
    {
        std::size_t count = 0;
        for (auto const& request : api.http().requests_to("/v1/settings"))
            count += request.method == "PUT" ? 1 : 0;
        return count;
    }
    std::size_t pulls() { return api.http().requests_to("/v1/settings").size() - uploads(); }

    // Waits for the detached upload to have reached the API.
    void expect_one_upload()
    {
        // Waits about 2 seconds at most (200 times 10 ms) and stops at the first upload. The
        // comparison after it reports a missing upload as well as a second one that has already
        // arrived.
        for (int i = 0; i < 200 && uploads() == 0; ++i)
            std::this_thread::sleep_for(10ms);
        EXPECT_EQ(uploads(), 1u);
    }
};

TEST_F(SettingsPull, SignedOutRepliesTheLocalRecordWithoutARequest)
{
    // F6 differs from the default F9, so the reply shows that the stored record was read.
    write_stored_settings({{"hotkey", "F6"}, {"llm_enabled", true}});
    auto const reply = resolved("sync_settings");
    EXPECT_EQ(reply["hotkey"], "F6");
    EXPECT_EQ(api.http().request_count(), 0u);
}

TEST_F(SettingsPull, ServerValuesAreMergedStoredAndReplied)
{
    sign_in();
    write_stored_settings({{"hotkey", "F6"}, {"llm_enabled", true}, {"app_language", "pt"}});
    // Each key tests another merge rule: app_language is taken over, llm_enabled has text where a
    // boolean is needed, and hotkey is valid but belongs to this machine.
    api.set_remote_settings({{"app_language", "es"}, {"llm_enabled", "yes"}, {"hotkey", "F1"}});
    auto const reply = resolved("sync_settings");
    EXPECT_EQ(reply["app_language"], "es");
    EXPECT_EQ(reply["llm_enabled"], true) << "a value of the wrong kind keeps the local one";
    EXPECT_EQ(reply["hotkey"], "F6") << "the hotkey stays on this machine";
    EXPECT_EQ(reply["access_token"], "");
    EXPECT_EQ(stored_settings()["app_language"], "es");
    // A usable server copy is merged without being sent back, so a pull does not cause an upload
    // of its own.
    EXPECT_EQ(uploads(), 0u);
    EXPECT_TRUE(trays.icon("main")->menu.empty()) << "the tray follows at the next save";
}

TEST_F(SettingsPull, NothingUsableOnTheServerUploadsTheLocalRecord)
{
    struct Case {
        std::string_view name;
        std::optional<testing::ScriptedReply> reply;  // none: the built-in empty settings object
        bool warning;
    };
    // Only the error status logs the fetch warning. The other replies lead to the same upload
    // without it, even when the body cannot be read or the connection is closed.
    Case const cases[] = {
        {"empty settings object", std::nullopt, false},
        {"error status", testing::ScriptedReply::text(404, "missing"), true},
        {"unreadable body", testing::ScriptedReply::text(200, "<html>"), false},
        {"settings not an object", testing::ScriptedReply::json(200, {{"settings", {1, 2}}}), false},
        {"no answer", testing::ScriptedReply::close(), false},
    };
    auto const tokens = sign_in();
    // The text "local" marks this machine's record, both in the reply and in the uploaded body.
    write_stored_settings({{"hotkey", "F6"}, {"llm_enabled", true}, {"custom_instructions", "local"}});
    for (auto const& row : cases) {
        SCOPED_TRACE(row.name);
        // Without this, the upload of the previous row would satisfy the wait for this one.
        api.http().clear_requests();
        if (row.reply)
            api.http().script("GET", "/v1/settings", {*row.reply});
        testing::LogCapture logs;
        auto const reply = resolved("sync_settings");
        EXPECT_EQ(reply["custom_instructions"], "local");
        EXPECT_EQ(logs.contains(devlog::Level::Warn, "Failed to fetch remote settings: status 404 Not Found"),
                  row.warning);
        // The upload is detached from the reply, so it has to be awaited before the next row
        // clears the requests; a late one would be counted there.
        expect_one_upload();
        // The failed GET comes before the upload, so the last request on this path is the PUT.
        auto const put = api.http().requests_to("/v1/settings").back();
        EXPECT_EQ(put.header("Authorization"), "Bearer " + tokens.access_token);
        EXPECT_EQ(put.json()["settings"]["custom_instructions"], "local");
        // Returns the server to an empty settings object, so that no row depends on what an
        // earlier one left there.
        api.set_remote_settings(nlohmann::json::object());
    }
}

TEST_F(SettingsPull, PullWaitsForAnUploadStillOnItsWay)
{
    sign_in();
    api.set_remote_settings({{"app_language", "es"}});
    // The delay keeps the upload unfinished after save_settings has answered, which gives the pull
    // something to wait for.
    api.http().script("PUT", "/v1/settings",
                      {testing::ScriptedReply::json(200, nlohmann::json::object()).after(600ms)});
    auto record = nlohmann::json::parse(settings::AppSettings{}.write_json());
    record["custom_instructions"] = "saved";
    EXPECT_EQ(resolved("save_settings", {{"settings", record}}), nullptr);

    auto const started = std::chrono::steady_clock::now();
    resolved("sync_settings");
    // The limit is below the 600 ms delay because part of that delay may have passed before the
    // clock started. A pull that did not wait would return well before 400 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 400ms);
    auto const requests = api.http().requests_to("/v1/settings");
    ASSERT_EQ(requests.size(), 2u);
    // A GET ahead of the PUT would have fetched a copy without the text just saved.
    EXPECT_EQ(requests[0].method, "PUT");
    EXPECT_EQ(requests[1].method, "GET");
}

TEST_F(SettingsPull, MergeKeepsASaveThatLandedDuringThePull)
{
    sign_in();
    // This is the record both sides start from. Against it, the server changes app_language and
    // the save changes hotkey, custom_instructions and languages.
    write_stored_settings(
        {{"hotkey", "F6"}, {"llm_enabled", true}, {"custom_instructions", "before"}, {"languages", {"en"}}});
    // The server's copy predates the save below; it answers once that save has landed.
    auto const save_landed = std::make_shared<std::atomic<bool>>(false);
    // The condition holds its own copy of the shared pointer, so the flag stays valid even if a
    // failed assertion ends the test body while the reply is still pending.
    api.http().script(
        "GET", "/v1/settings",
        {testing::ScriptedReply::json(
             200, {{"settings", {{"app_language", "es"}, {"custom_instructions", "before"}, {"languages", {"en"}}}}})
             .when([save_landed] { return save_landed->load(); }, 20s)});
    auto pull = shell.invoke("sync_settings", nlohmann::json::object());
    // Makes sure that the pull has sent its request before the save begins. With the opposite
    // order the test would cover a pull that starts after a save.
    ASSERT_TRUE(api.http().wait_for_requests(1, 5s));

    // While the pull waits for the server, the user changes keys the merge takes and one
    // that stays on this machine.
    auto record = nlohmann::json::parse(settings::AppSettings{}.write_json());
    record["hotkey"] = "F8";
    record["custom_instructions"] = "mine";
    record["languages"] = {"pt", "de"};
    auto save = shell.invoke("save_settings", {{"settings", record}});
    auto const save_answer = save->wait(20s);
    // Set before the assertion on the save, so the server's reply is released even when that
    // assertion ends the test.
    save_landed->store(true);
    ASSERT_TRUE(save_answer.has_value());

    auto const answer = pull->wait(20s);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->value["hotkey"], "F8");
    EXPECT_EQ(answer->value["app_language"], "es") << "a key the save left alone takes the server's value";
    // The server sent "before", which the pull also had at its start, so "mine" is the newer
    // value. Languages follow the same rule as a whole list: pt, de wins and en is not added to
    // it.
    EXPECT_EQ(answer->value["custom_instructions"], "mine");
    EXPECT_EQ(answer->value["languages"], nlohmann::json({"pt", "de"}));
    // The file is checked as well as the reply, since a merge based on the record read at the
    // start would overwrite the save on disk.
    auto const stored = stored_settings();
    EXPECT_EQ(stored["hotkey"], "F8");
    EXPECT_EQ(stored["app_language"], "es");
    EXPECT_EQ(stored["custom_instructions"], "mine");
    EXPECT_EQ(stored["languages"], nlohmann::json({"pt", "de"}));
}

TEST_F(SettingsPull, APullWaitsForASaveWhoseUploadHasNotStartedYet)
{
    sign_in();
    api.set_remote_settings({{"custom_instructions", "server"}});
    // The save stores its record and then waits in the hotkey's registration, before its
    // upload starts.
    shortcuts.hold_registrations();
    auto record = nlohmann::json::parse(settings::AppSettings{}.write_json());
    record["hotkey"] = "F8";
    record["custom_instructions"] = "mine";
    auto save = shell.invoke("save_settings", {{"settings", record}});
    ASSERT_TRUE(shortcuts.wait_for_waiting_registration(10s));
    // Confirms that the new record is already on disk while the upload has not begun, which is the
    // gap this test is about.
    ASSERT_EQ(stored_settings()["custom_instructions"], "mine");

    auto pull = shell.invoke("sync_settings", nlohmann::json::object());
    EXPECT_FALSE(api.http().wait_for_requests(1, 300ms)) << "the server's copy is older than the stored record";
    shortcuts.release_registrations();
    // The save is awaited first because the pull can go on only once the save's upload is out of
    // its way.
    ASSERT_TRUE(save->wait(20s).has_value());
    auto const answer = pull->wait(20s);
    ASSERT_TRUE(answer.has_value());
    // With the GET sent too early, the text "server" would have been fetched and could have
    // replaced the newer one.
    EXPECT_EQ(answer->value["custom_instructions"], "mine");
    EXPECT_EQ(stored_settings()["custom_instructions"], "mine");
    auto const requests = api.http().requests_to("/v1/settings");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "PUT");
    EXPECT_EQ(requests[1].method, "GET");
}

TEST_F(SettingsPull, FailedWriteOfTheMergeRejects)
{
    sign_in();
    // Stores a record first, so that the pull fails at writing the merge and not for want of a
    // local record.
    resolved("get_settings");
    api.set_remote_settings({{"app_language", "es"}});
    // The file gives way to a folder that is not empty, which the store cannot replace. The
    // command must then reject, because a reply with es would show the page a value that was not
    // stored.
    std::filesystem::remove(settings_path());
    std::filesystem::create_directory(settings_path());
    std::filesystem::create_directory(settings_path() / "keep");
    EXPECT_TRUE(rejected("sync_settings").starts_with("Config error: Failed to save store: "));
}

}
}
