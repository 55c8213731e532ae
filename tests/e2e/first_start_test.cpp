#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "harness/end_to_end_session.h"
#include "support/result_assertions.h"

// A user's first start: an empty home, the sign-in page, onboarding, and a first dictation
// into another application, seen from the user's side (the page, the target's field, the
// program's files) and from the services' (what each loopback service received).
namespace parlavo::e2e {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedReply;
using testing::SpeechScript;

constexpr auto settle_limit = 30s;

std::string current_test_name() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

// Waits until `holds` is true of the store file's content; the last content read.
template <typename Condition>
nlohmann::json wait_for_store(EndToEndSession& session, std::string const& file, Condition holds)
{
    nlohmann::json content;
    for (auto const until = std::chrono::steady_clock::now() + settle_limit; std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(100ms)) {
        auto read = session.read_store(file);
        if (read.has_value()) {
            content = std::move(*read);
            if (holds(content))
                return content;
        }
    }
    return content;
}

class FirstStartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (auto const missing = EndToEndSession::missing_environment())
            GTEST_SKIP() << *missing;
    }
};

TEST_F(FirstStartTest, SignInOnboardingAndAFirstDictationIntoAnotherApplication)
{
    ASSERT_OK_AND_ASSIGN(auto session, EndToEndSession::start(current_test_name()));
    session->auth().add_user("ana@example.com", "correct horse");
    session->speech().set_default_script(SpeechScript::answering("hello world"));
    session->api().http().script("POST", "/v1/correct",
                                 {ScriptedReply::json(200, {{"corrected_text", "Hello, world."}})});

    // An empty home: the main window asks for a sign-in, and nothing was stored yet.
    ASSERT_OK(session->page().wait_for({"push button", "Continuar com o Google"}, 60s));
    ASSERT_OK(session->sign_in("ana@example.com", "correct horse"));
    auto const grants = session->auth().http().requests_to("/auth/v1/token");
    ASSERT_EQ(grants.size(), 1u);
    EXPECT_EQ(grants[0].query_param("grant_type"), "password");
    EXPECT_EQ(grants[0].json()["email"], "ana@example.com");
    EXPECT_EQ(session->auth().violations(), std::vector<std::string>{});

    // Onboarding: the test environment has a microphone, so every step is already satisfied
    // and the wizard finishes at once, storing its choices.
    auto const settings = wait_for_store(*session, "settings.json", [](nlohmann::json const& stored) {
        return stored.contains("app_settings") && stored["app_settings"].value("onboarding_completed", false);
    });
    auto const& record = settings["app_settings"];
    ASSERT_EQ(record.value("onboarding_completed", false), true) << settings.dump(2);
    EXPECT_EQ(record["permissions_setup_completed"], true);
    EXPECT_EQ(record["styles_config"]["selections"].size(), 6u) << record["styles_config"].dump();
    EXPECT_TRUE(record["languages"].is_array() && !record["languages"].empty()) << record["languages"].dump();
    // The tokens live in the credential store, never in the file.
    EXPECT_EQ(record.value("access_token", ""), "");
    EXPECT_EQ(record.value("refresh_token", ""), "");

    // The first dictation: the corrected sentence lands at the caret of the other application.
    ASSERT_OK(session->open_target({.entry_text = "Note: ", .caret = 6}));
    ASSERT_OK(session->dictate("hello world"));
    ASSERT_OK(session->wait_for_entry("Note: Hello, world.", 30s));

    auto const corrections = session->api().http().requests_to("/v1/correct");
    ASSERT_EQ(corrections.size(), 1u);
    EXPECT_EQ(corrections[0].json()["text"], "hello world");
    // One connection carried the dictation's audio and its finalize (the program opens
    // another, warm for the next one, afterwards).
    auto const connections = session->speech().connections();
    auto const dictation = std::find_if(connections.begin(), connections.end(),
                                        [](auto const& connection) { return !connection.audio().empty(); });
    ASSERT_NE(dictation, connections.end());
    EXPECT_TRUE(dictation->finalize_received());

    // The history holds it, newest first.
    auto const history = wait_for_store(*session, "history.json", [](nlohmann::json const& stored) {
        auto const entries =
            stored.value("dictation_history", nlohmann::json::object()).value("entries", nlohmann::json());
        return entries.is_array() && !entries.empty();
    });
    ASSERT_TRUE(history.contains("dictation_history")) << history.dump(2);
    auto const& entries = history["dictation_history"]["entries"];
    ASSERT_EQ(entries.size(), 1u) << history.dump(2);
    auto const& entry = entries[0];
    EXPECT_EQ(entry["text"], "Hello, world.");
    EXPECT_EQ(entry["raw_text"], "hello world");
    EXPECT_EQ(entry["llm_corrected"], true);
    EXPECT_EQ(entry["word_count"], 2);

    // The usage report and the analytics events reach their services.
    auto const reports_arrived = [&] { return !session->api().session_reports().empty(); };
    for (auto const until = std::chrono::steady_clock::now() + settle_limit;
         !reports_arrived() && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(100ms);
    auto const reports = session->api().session_reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0]["dictation_count"], 1);
    EXPECT_EQ(reports[0]["correction_count"], 1);
    EXPECT_EQ(reports[0]["word_count"], 2);

    // Events are sent in the background after the text is in place: wait for the last one.
    std::vector<std::string> events;
    auto const expected_events = {"sign_in", "recording_started", "recording_completed"};
    auto const all_arrived = [&] {
        events.clear();
        for (auto const& capture : session->analytics().captures())
            events.push_back(capture.value("event", ""));
        return std::ranges::all_of(expected_events, [&](char const* expected) {
            return std::find(events.begin(), events.end(), expected) != events.end();
        });
    };
    for (auto const until = std::chrono::steady_clock::now() + settle_limit;
         !all_arrived() && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(100ms);
    for (char const* expected : expected_events)
        EXPECT_NE(std::find(events.begin(), events.end(), expected), events.end())
            << expected << " is not among " << ::testing::PrintToString(events);

    EXPECT_EQ(session->program().terminate(20s), 0) << session->program().log();
}

}
}
