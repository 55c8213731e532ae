/*
 * Runs the updater's commands from end to end against a scripted HTTP server on the loopback
 * interface. A check fetches the manifest and answers with a resource id, and download and install
 * then name the update by that id. The fake shell carries the calls and records the progress
 * events, while the updater works on the fixture's runtime and each call waits for its answer. The
 * server must be scripted before the command that asks it, and packages meant to pass are signed
 * with the key registered with the updater.
 */
#include "updater/updater_facility.h"

#include <chrono>
#include <optional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "runtime/runtime.h"
#include "support/fake_shell.h"
#include "support/minisign_signer.h"
#include "support/scripted_http_server.h"

namespace parlavo::updater {
namespace {

using namespace std::chrono_literals;
using testing::FakeShell;
using testing::MinisignSigner;
using testing::RecordedReply;
using testing::ScriptedHttpServer;
using testing::ScriptedReply;

// Getting this answer from an install proves that the download and its verification passed, since
// failures before that point have other texts.
constexpr std::string_view linux_only =
    "Installing updates from the application is not available on Linux: install the new version's package";

// Large enough to arrive in several pieces.
std::string package_bytes()
{
    // The numbered lines make every block different, so a piece that is lost, repeated or swapped
    // changes the content. The loop ends with the first line that reaches 300,000 bytes, so tests
    // ask for the size instead of assuming it.
    std::string bytes;
    for (int i = 0; bytes.size() < 300'000; ++i)
        bytes += fmt::format("parlavo package block {}\n", i);
    return bytes;
}

class UpdaterFacility : public ::testing::Test {
protected:
    void SetUp() override { register_facility({}); }

    // Puts the updater on a new shell. A test that needs other options or endpoints calls this
    // again before its first command, because the shell made by SetUp is destroyed here.
    void register_facility(UpdaterOptions options, std::vector<std::string> endpoints = {})
    {
        // An empty list stands for the test server's own manifest address.
        if (endpoints.empty())
            endpoints.push_back(m_server.base_url() + "/updates/latest.json");
        // Lets the test server's plain http addresses through. Other hosts still need https, as
        // the test with downloads.example shows.
        options.loopback_http = LoopbackHttp::AllowForTesting;
        // Must equal the platform key that manifest() writes, or no check would find an update.
        options.target = "linux-x86_64";
        m_shell = std::make_unique<FakeShell>();
        register_updater_facility(*m_shell, {std::move(endpoints), m_signer.public_key_base64(), "passive"}, "0.1.47",
                                  m_runtime.executor(), std::move(options));
    }

    // The signature is only looked at when downloading, so tests that stop at the check can pass a
    // text that is no signature at all.
    nlohmann::json manifest(std::string version, std::string signature, std::string path = "/download/parlavo.deb")
    {
        return {
            {"version", std::move(version)},
            {"notes", "Faster dictation"},
            {"pub_date", "2026-12-01T10:00:00Z"},
            {"platforms",
             {{"linux-x86_64", {{"url", m_server.base_url() + path}, {"signature", std::move(signature)}}}}},
        };
    }

    // Replaces what was served before.
    void serve(nlohmann::json const& manifest, ScriptedReply artifact)
    {
        // Both handlers hold their replies by value, because they are called after the arguments
        // of this function are gone.
        m_server.handle("GET", "/updates/latest.json",
                        [reply = ScriptedReply::json(200, manifest)](auto const&) { return reply; });
        m_server.handle("GET", "/download/parlavo.deb", [artifact](auto const&) { return artifact; });
    }

    // Waits at most ten seconds. Without an answer the test is marked as failed but goes on with a
    // rejected one, so callers can read the value in either case. For a rejected call the value is
    // the error text.
    RecordedReply::Answer call(std::string command, nlohmann::json args = nlohmann::json::object())
    {
        auto const answer = m_shell->invoke(std::move(command), std::move(args))->wait(10s);
        EXPECT_TRUE(answer.has_value()) << "no answer";
        return answer.value_or(RecordedReply::Answer{false, "no answer"});
    }

    // Checks and expects an update; its resource id.
    std::uint32_t check_finds_update()
    {
        auto const checked = call("plugin:updater|check");
        // EXPECT and not ASSERT, since ASSERT can only be used in functions that return void. A
        // failed check therefore goes on and yields 0 as its id.
        EXPECT_TRUE(checked.resolved) << checked.value;
        EXPECT_TRUE(checked.value.is_object() && checked.value.contains("rid")) << checked.value;
        return checked.value.is_object() ? checked.value.value("rid", 0u) : 0u;
    }

    // Fits only downloads that were started with channel 7. Each index is compared with the number
    // of messages collected so far, so the indexes have to run 0, 1, 2 without a gap. A test that
    // downloads more than once clears the recorder in between.
    std::vector<nlohmann::json> progress_messages()
    {
        std::vector<nlohmann::json> messages;
        for (auto const& event : m_shell->recorder().events_named("updater://download-progress")) {
            EXPECT_EQ(event.window, "main");
            EXPECT_EQ(event.payload["channel"], 7);
            EXPECT_EQ(event.payload["index"], messages.size());
            messages.push_back(event.payload["message"]);
        }
        return messages;
    }

    ScriptedHttpServer m_server;
    // Its public key is the one given to the updater, so a signature by any other signer has to be
    // refused.
    MinisignSigner m_signer;
    std::string m_package = package_bytes();
    std::unique_ptr<FakeShell> m_shell;
    // Destroyed first: no task of the updater outlives the shell it reports to.
    runtime::Runtime m_runtime{1};
};

// Version parts compare as numbers: 0.1.9 is older than 0.1.47, although as text it would sort
// after it. The pre-release 0.1.48-beta.1 is still newer than 0.1.47.
TEST_F(UpdaterFacility, CheckOffersOnlyANewerReleaseForThisPlatform)
{
    struct Case {
        std::string_view name;
        nlohmann::json manifest;
        bool offered;
    };
    auto without_platform = manifest("0.2.0", "c2ln");
    // Moves the only entry to another platform's key. A newer release without an entry for this
    // target is no update, but no error either.
    without_platform["platforms"] = {{"windows-x86_64", without_platform["platforms"]["linux-x86_64"]}};
    Case const cases[] = {
        {"newer", manifest("0.1.48", "c2ln"), true},
        {"newer pre-release", manifest("0.1.48-beta.1", "c2ln"), true},
        {"same", manifest("0.1.47", "c2ln"), false},
        {"older", manifest("0.1.9", "c2ln"), false},
        {"newer without this platform", without_platform, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.script("GET", "/updates/latest.json", {ScriptedReply::json(200, c.manifest)});
        auto const checked = call("plugin:updater|check");
        ASSERT_TRUE(checked.resolved) << checked.value;
        // Having nothing to offer is a success with null, which callers can tell from a check that
        // failed.
        if (!c.offered) {
            EXPECT_TRUE(checked.value.is_null()) << checked.value;
            continue;
        }
        EXPECT_TRUE(checked.value["rid"].is_number_unsigned());
        EXPECT_EQ(checked.value["version"], c.manifest["version"]);
        EXPECT_EQ(checked.value["currentVersion"], "0.1.47");
        EXPECT_EQ(checked.value["date"], "2026-12-01T10:00:00Z");
        EXPECT_EQ(checked.value["body"], "Faster dictation");
    }
}

// The ids belong to the checks and not to the release: the same manifest served twice gives two of
// them.
TEST_F(UpdaterFacility, EachCheckGetsItsOwnResource)
{
    m_server.script(
        "GET", "/updates/latest.json",
        {ScriptedReply::json(200, manifest("0.1.48", "c2ln")), ScriptedReply::json(200, manifest("0.1.48", "c2ln"))});
    auto const first = check_finds_update();
    auto const second = check_finds_update();
    EXPECT_NE(first, second);
}

// A redirect is reported as the 302 itself and its target is not asked. The last body has
// 2,097,152 bytes, twice the limit of 1,048,576, and is refused for its size before its content
// matters.
TEST_F(UpdaterFacility, CheckFailuresSayWhy)
{
    struct Case {
        std::string_view name;
        ScriptedReply reply;
        std::string error;
    };
    auto const url = m_server.base_url() + "/updates/latest.json";
    Case const cases[] = {
        {"not found", ScriptedReply::text(404, "no such key"),
         fmt::format("Update check failed: {} answered 404 Not Found", url)},
        {"redirect not followed", ScriptedReply::text(302).with_header("Location", "https://elsewhere.example/"),
         fmt::format("Update check failed: {} answered 302 Found", url)},
        {"not JSON", ScriptedReply::text(200, "<html>"),
         fmt::format("Update check failed at {}: The update manifest is invalid: it is not JSON", url)},
        {"too large", ScriptedReply::text(200, std::string(2 * 1024 * 1024, ' ')),
         fmt::format("Update check failed: {} is larger than 1048576 bytes", url)},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.script("GET", "/updates/latest.json", {c.reply});
        auto const checked = call("plugin:updater|check");
        EXPECT_FALSE(checked.resolved);
        EXPECT_EQ(checked.value, c.error);
    }
}

TEST_F(UpdaterFacility, CheckTimesOutOnASilentServer)
{
    // Far shorter than the ten seconds call() waits, so the answer comes from the updater's own
    // timeout and not from the helper giving up.
    register_facility({.timings = {.manifest_timeout = 300ms}});
    m_server.script("GET", "/updates/latest.json", {ScriptedReply::never()});
    auto const checked = call("plugin:updater|check");
    EXPECT_FALSE(checked.resolved);
    EXPECT_TRUE(checked.value.get<std::string>().starts_with("Update check failed: request timed out"))
        << checked.value;
}

TEST_F(UpdaterFacility, LaterEndpointsAnswerWhenEarlierOnesFail)
{
    // The first address is plain http on a host that is not loopback and the second answers 500,
    // so only the third can provide the update.
    register_facility({}, {"http://downloads.example/latest.json", m_server.base_url() + "/broken.json",
                           m_server.base_url() + "/updates/latest.json"});
    m_server.script("GET", "/broken.json", {ScriptedReply::text(500)});
    m_server.script("GET", "/updates/latest.json", {ScriptedReply::json(200, manifest("0.1.48", "c2ln"))});
    check_finds_update();

    // When all endpoints fail, the error names the last one tried: 503 here, and not the 500
    // before it.
    m_server.script("GET", "/broken.json", {ScriptedReply::text(500)});
    m_server.script("GET", "/updates/latest.json", {ScriptedReply::text(503)});
    auto const failed = call("plugin:updater|check");
    EXPECT_FALSE(failed.resolved);
    EXPECT_EQ(failed.value, fmt::format("Update check failed: {}/updates/latest.json answered 503 Service Unavailable",
                                        m_server.base_url()));
}

TEST_F(UpdaterFacility, DownloadReportsProgressAndKeepsTheVerifiedFile)
{
    serve(manifest("0.1.48", m_signer.sign_base64(m_package)), ScriptedReply::text(200, m_package));
    auto const rid = check_finds_update();

    auto const downloaded = call("plugin:updater|download", {{"rid", rid}, {"onEvent", 7}});
    ASSERT_TRUE(downloaded.resolved) << downloaded.value;
    EXPECT_TRUE(downloaded.value.is_null());

    auto const messages = progress_messages();
    // Four messages mean Started, at least two Progress and Finished, so the package has to arrive
    // in more than one piece.
    ASSERT_GE(messages.size(), 4u) << "expected Started, several Progress and Finished";
    EXPECT_EQ(messages.front(),
              (nlohmann::json{{"event", "Started"}, {"data", {{"contentLength", m_package.size()}}}}));
    std::size_t received = 0;
    // The bounds leave out Started and Finished. Each chunkLength is the size of one piece and not
    // a running total, so their sum has to be the package's size.
    for (std::size_t i = 1; i + 1 < messages.size(); ++i) {
        EXPECT_EQ(messages[i]["event"], "Progress");
        received += messages[i]["data"]["chunkLength"].get<std::size_t>();
    }
    EXPECT_EQ(received, m_package.size());
    EXPECT_EQ(messages.back(), (nlohmann::json{{"event", "Finished"}}));

    // Installing is where Linux stops, with the file downloaded and verified.
    auto const installed = call("plugin:updater|install", {{"rid", rid}});
    EXPECT_FALSE(installed.resolved);
    EXPECT_EQ(installed.value, linux_only);
}

// Finished as the last message shows that the download was completed before the refusal, and the
// single request shows that installing did not fetch the file again.
TEST_F(UpdaterFacility, DownloadAndInstallVerifiesThenRefusesToInstall)
{
    serve(manifest("0.1.48", m_signer.sign_base64(m_package)), ScriptedReply::text(200, m_package));
    auto const rid = check_finds_update();

    auto const answered = call("plugin:updater|download_and_install", {{"rid", rid}, {"onEvent", 7}});
    EXPECT_FALSE(answered.resolved);
    EXPECT_EQ(answered.value, linux_only);
    auto const messages = progress_messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), (nlohmann::json{{"event", "Finished"}}));
    EXPECT_EQ(m_server.requests_to("/download/parlavo.deb").size(), 1u);
}

TEST_F(UpdaterFacility, UnverifiedDownloadsAreRefusedAndNotKept)
{
    MinisignSigner const stranger;
    auto tampered = m_signer.sign(m_package);
    // The comment is changed after signing. The signature of the package still holds, so only the
    // separate check of the comment can refuse this file.
    tampered.trusted_comment = "timestamp:1765900000\tfile:other.deb";
    struct Case {
        std::string_view name;
        std::string signature;
        ScriptedReply artifact;
        std::string error;
    };
    auto const url = m_server.base_url() + "/download/parlavo.deb";
    Case const cases[] = {
        {"signature of another file", m_signer.sign_base64("another package"), ScriptedReply::text(200, m_package),
         "The update's signature does not match the downloaded file"},
        {"file changed on the server", m_signer.sign_base64(m_package), ScriptedReply::text(200, m_package + "!"),
         "The update's signature does not match the downloaded file"},
        {"signed by another key", stranger.sign_base64(m_package), ScriptedReply::text(200, m_package),
         "The update was signed with key "},
        {"trusted comment changed", tampered.file_base64(), ScriptedReply::text(200, m_package),
         "The update's trusted comment does not match its signature"},
        {"signature not minisign", "c2ln", ScriptedReply::text(200, m_package),
         "The update's signature is invalid: it is not a minisign signature file"},
        {"connection lost midway", m_signer.sign_base64(m_package),
         ScriptedReply::text(200, m_package).cut_short(m_package.size() / 2), "Update download failed: "},
        {"not found", m_signer.sign_base64(m_package), ScriptedReply::text(404),
         fmt::format("Update download failed: {} answered 404 Not Found", url)},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The indexes start at 0 for each download, so messages left from the row before would
        // upset the count in progress_messages().
        m_shell->recorder().clear();
        serve(manifest("0.1.48", c.signature), c.artifact);
        auto const rid = check_finds_update();

        auto const downloaded = call("plugin:updater|download", {{"rid", rid}, {"onEvent", 7}});
        EXPECT_FALSE(downloaded.resolved);
        // Only the beginning is compared, because some of these errors go on with details such as
        // a key or a network message.
        EXPECT_TRUE(downloaded.value.get<std::string>().starts_with(c.error)) << downloaded.value;
        // Finished is sent only after verification: rows whose file arrived complete but does not
        // verify must not report it either.
        for (auto const& message : progress_messages())
            EXPECT_NE(message["event"], "Finished");

        // The id is still valid after the failure, but no file is kept under it, so installing
        // answers as if nothing had been downloaded.
        auto const installed = call("plugin:updater|install", {{"rid", rid}});
        EXPECT_EQ(installed.value, "The update has not been downloaded yet");
    }
}

TEST_F(UpdaterFacility, DownloadLargerThanTheLimitIsStopped)
{
    // About a third of the package, so the limit is reached while the correctly signed file is
    // still arriving.
    register_facility({.max_download_bytes = 100'000});
    serve(manifest("0.1.48", m_signer.sign_base64(m_package)), ScriptedReply::text(200, m_package));
    auto const rid = check_finds_update();

    // Leaves out onEvent: a download without a progress channel is accepted, and only the size
    // stops this one.
    auto const downloaded = call("plugin:updater|download_and_install", {{"rid", rid}});
    EXPECT_FALSE(downloaded.resolved);
    EXPECT_EQ(downloaded.value,
              fmt::format("Update download failed: {}/download/parlavo.deb is larger than 100000 bytes",
                          m_server.base_url()));
}

TEST_F(UpdaterFacility, ReleaseAddressMustBeHttps)
{
    auto json = manifest("0.1.48", m_signer.sign_base64(m_package));
    // The signature stays correct, so the address alone is the reason for the refusal. The check
    // still offers the update, as the address is judged at the download.
    json["platforms"]["linux-x86_64"]["url"] = "http://downloads.example/parlavo.deb";
    m_server.script("GET", "/updates/latest.json", {ScriptedReply::json(200, json)});
    auto const rid = check_finds_update();

    auto const downloaded = call("plugin:updater|download", {{"rid", rid}});
    EXPECT_FALSE(downloaded.resolved);
    EXPECT_EQ(downloaded.value,
              "The update's download address \"http://downloads.example/parlavo.deb\" is not an https URL");
}

TEST_F(UpdaterFacility, ClosedOrUnknownResourcesAreRefused)
{
    m_server.script("GET", "/updates/latest.json", {ScriptedReply::json(200, manifest("0.1.48", "c2ln"))});
    auto const rid = check_finds_update();

    auto const closed = call("plugin:resources|close", {{"rid", rid}});
    EXPECT_TRUE(closed.resolved) << closed.value;

    auto const invalid = fmt::format("Resource id {} is invalid", rid);
    // A closed id is gone for every command, a second close included, and the download is refused
    // before any request reaches the server.
    EXPECT_EQ(call("plugin:resources|close", {{"rid", rid}}).value, invalid);
    EXPECT_EQ(call("plugin:updater|download", {{"rid", rid}}).value, invalid);
    EXPECT_EQ(call("plugin:updater|install", {{"rid", rid}}).value, invalid);
    EXPECT_EQ(m_server.requests_to("/download/parlavo.deb").size(), 0u);

    struct Case {
        std::string_view name;
        std::string command;
        nlohmann::json args;
        std::string error;
    };
    // Ids are not converted: -1 and the text "1" are refused like a missing one. In the last row
    // the id is closed already, yet the error is about the channel, so the arguments are checked
    // before the resource is looked up.
    Case const cases[] = {
        {"no rid", "plugin:updater|download", nlohmann::json::object(),
         "plugin:updater|download: the argument \"rid\" is missing or not a resource id"},
        {"negative rid",
         "plugin:updater|install",
         {{"rid", -1}},
         "plugin:updater|install: the argument \"rid\" is missing or not a resource id"},
        {"rid as text",
         "plugin:resources|close",
         {{"rid", "1"}},
         "plugin:resources|close: the argument \"rid\" is missing or not a resource id"},
        {"channel neither number nor text",
         "plugin:updater|download",
         {{"rid", rid}, {"onEvent", {{"id", 1}}}},
         "plugin:updater|download: the argument \"onEvent\" is not a channel id"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const answered = call(c.command, c.args);
        EXPECT_FALSE(answered.resolved);
        EXPECT_EQ(answered.value, c.error);
    }
}

}
}
