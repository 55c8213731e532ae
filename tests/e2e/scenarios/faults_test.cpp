#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "scenario_steps.h"
#include "support/result_assertions.h"

// Dictations when something outside the program fails: the speech service loses the
// connection, stays silent after the last audio or refuses the credential; the correction
// fails; the network goes away; the hotkey is only tapped. Each ends in something definite
// the user sees (the words in the field, a notice in the main window) within the program's
// own time limits, and the next dictation works.
namespace parlavo::e2e {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using testing::ScriptedReply;
using testing::SpeechAction;
using testing::SpeechScript;
using testing::SpeechToken;

constexpr auto fault_text_limit = 30s;

// The words the service has heard so far, before any of them is final.
SpeechAction heard(std::string const& words)
{
    return SpeechAction::tokens({SpeechToken{.text = words, .is_final = false}});
}

std::size_t audio_frames(EndToEndSession& session)
{
    std::size_t count = 0;
    for (auto const& connection : session.speech().connections())
        count += connection.audio().size();
    return count;
}

// The time from the key's release to the text in the target's field.
Result<Clock::duration> dictate_and_time(EndToEndSession& session, std::string const& sentence,
                                         std::string const& expected)
{
    RETURN_IF_ERROR(session.open_target({}));
    RETURN_IF_ERROR(session.dictate(sentence));
    auto const released = Clock::now();
    RETURN_IF_ERROR(session.wait_for_entry(expected, fault_text_limit));
    return Clock::now() - released;
}

// A dictation that works as usual: the service hears the words, the model corrects them.
void expect_a_dictation_works(EndToEndSession& session)
{
    SCOPED_TRACE("the next dictation works");
    session.speech().script_next_session(SpeechScript::answering("it works again"));
    session.api().http().script("POST", "/v1/correct",
                                {ScriptedReply::json(200, {{"corrected_text", "It works again."}})});
    EXPECT_OK(dictate_and_time(session, "it works again", "It works again."));
}

class FaultsTest : public ScenarioTest { };

TEST_F(FaultsTest, TheWordsHeardArriveWhenTheSpeechConnectionEndsEarly)
{
    ASSERT_OK_AND_ASSIGN(auto session, start_signed_in());

    // The connection ends while the user still speaks, after the service has heard the first
    // words; none of them was final yet.
    struct Case {
        std::string_view name;
        SpeechAction ending;
    };
    Case const cases[] = {
        {.name = "the service closes the connection", .ending = SpeechAction::close(1011, "internal error")},
        {.name = "the connection ends without a close", .ending = SpeechAction::drop()},
        {.name = "the connection is reset", .ending = SpeechAction::reset()},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        session->speech().script_next_session(
            {.on_audio = {heard("hello world"), SpeechAction::wait(300ms), c.ending}});
        session->api().http().script("POST", "/v1/correct",
                                     {ScriptedReply::json(200, {{"corrected_text", "Hello world."}})});
        auto const corrections_before = session->api().http().requests_to("/v1/correct").size();
        ASSERT_OK_AND_ASSIGN(auto const took, dictate_and_time(*session, "hello world and more", "Hello world."));
        // The end of the session is known at once: the stop waits for no time limit.
        EXPECT_LT(took, 5s);
        auto const corrections = session->api().http().requests_to("/v1/correct");
        ASSERT_EQ(corrections.size(), corrections_before + 1);
        EXPECT_EQ(corrections.back().json()["text"], "hello world");
    }

    // The service hears the words but never answers the finalize nor ends the session: the
    // program stops waiting for it at its limit after the end of the stream and uses what it
    // heard.
    session->speech().script_next_session({.on_audio = {heard("still here")}});
    session->api().http().script("POST", "/v1/correct",
                                 {ScriptedReply::json(200, {{"corrected_text", "Still here."}})});
    ASSERT_OK_AND_ASSIGN(auto const took, dictate_and_time(*session, "still here", "Still here."));
    EXPECT_GE(took, 5s);
    EXPECT_LT(took, 15s);
    EXPECT_EQ(log_count(*session, "No answer from Soniox within 5s of the end of the stream"), 1u)
        << session->program().log();

    auto const entries = stored_history(*session);
    ASSERT_EQ(entries.size(), 4u) << entries.dump(2);
    EXPECT_EQ(entries[0]["raw_text"], "still here");
    expect_a_dictation_works(*session);
}

TEST_F(FaultsTest, ARefusedCredentialEndsTheDictationAtOnceAndTheNextOneWorks)
{
    // The service refuses every connection from the start, the warm one of the sign-in too.
    ASSERT_OK_AND_ASSIGN(auto session, start_signed_in({}, [](EndToEndSession& session) {
                             session.speech().set_default_script(SpeechScript::refuse(401));
                         }));
    ASSERT_TRUE(session->program().wait_for_log(
        "Authentication failed for Soniox warm connection. Will not retry until settings change.", 20s))
        << session->program().log();

    // Refused at the connection: the start gives up as soon as the refusal arrives; the
    // user sees the overlay come and go and nothing written.
    ASSERT_OK(session->open_target({.entry_text = "unchanged"}));
    auto const pressed = Clock::now();
    ASSERT_OK(session->press_hotkey());
    session->microphone().speak(1500ms);
    ASSERT_TRUE(session->program().wait_for_log("Failed to start recording: ", 10s)) << session->program().log();
    EXPECT_LT(Clock::now() - pressed, 5s);
    std::this_thread::sleep_for(1500ms);
    ASSERT_OK(session->release_hotkey());
    EXPECT_NE(session->program().log().find("401"), std::string::npos) << session->program().log();
    EXPECT_EQ(audio_frames(*session), 0u);

    session->speech().set_default_script(SpeechScript{});
    expect_a_dictation_works(*session);

    // Refused inside the session, as the service reports a key it does not accept once the
    // configuration arrives: the main window says the transcription failed.
    session->speech().script_next_session({.on_config = {SpeechAction::error(401, "Invalid API key")}});
    ASSERT_OK(session->open_target({.entry_text = "unchanged"}));
    ASSERT_OK(session->dictate("hello world"));
    ASSERT_OK(session->page().wait_for_text("A transcrição falhou. Confira sua conexão e tente novamente.", 15s));
    EXPECT_EQ(session->target().contents()->entry, "unchanged");

    expect_a_dictation_works(*session);
    EXPECT_EQ(stored_history(*session).size(), 2u);
}

TEST_F(FaultsTest, AFailedCorrectionInjectsTheRawTranscript)
{
    ASSERT_OK_AND_ASSIGN(auto session, start_signed_in());

    struct Case {
        std::string_view name;
        ScriptedReply reply;
        std::string logged;
        std::chrono::seconds at_least;
    };
    Case const cases[] = {
        {.name = "the API fails",
         .reply = ScriptedReply::text(500, "oops"),
         .logged = "Correction failed: Correction error: Proxy correction error 500 Internal Server Error: oops",
         .at_least = 0s},
        // The correction's own 10 s limit ends the wait.
        {.name = "the API never answers",
         .reply = ScriptedReply::never(),
         .logged = "Correction failed: Correction error: Proxy correction request failed: ",
         .at_least = 10s},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        session->speech().script_next_session(SpeechScript::answering("hello world"));
        session->api().http().script("POST", "/v1/correct", {c.reply});
        ASSERT_OK_AND_ASSIGN(auto const took, dictate_and_time(*session, "hello world", "hello world"));
        EXPECT_GE(took, c.at_least);
        EXPECT_LT(took, c.at_least + 8s);
        EXPECT_EQ(log_count(*session, c.logged), 1u) << session->program().log();
        auto const entries = stored_history(*session);
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries[0]["text"], "hello world");
        // Correction was on for this dictation, although it failed.
        EXPECT_EQ(entries[0]["llm_corrected"], true);
    }
}

// The network going away, as the program's network monitor sees it: the maker's API host
// stops answering (every connection to its health check is closed without a reply), then
// answers again.
TEST_F(FaultsTest, ALostNetworkShowsTheOfflineNoticeAndDictationWaitsForItsReturn)
{
    ASSERT_OK_AND_ASSIGN(auto session, start_signed_in());
    auto const network_down = std::make_shared<std::atomic<bool>>(true);
    session->api().http().handle("", "/health", [network_down](testing::RecordedRequest const&) {
        return *network_down ? ScriptedReply::close() : ScriptedReply::text(200);
    });

    // Two failed checks 10 s apart make the program offline.
    std::string const offline_banner = "Sem conexão com a internet. O ditado precisa de uma conexão ativa.";
    ASSERT_OK(session->page().wait_for_text(offline_banner, 35s));
    EXPECT_EQ(log_count(*session, "Network: offline (2 consecutive failures)"), 1u);

    // A dictation while offline never starts: the main window says why, nothing is recorded.
    ASSERT_OK(session->open_target({.entry_text = "unchanged"}));
    auto const frames_before = audio_frames(*session);
    ASSERT_OK(session->press_hotkey());
    session->microphone().speak(1s);
    std::this_thread::sleep_for(1s);
    ASSERT_OK(session->release_hotkey());
    ASSERT_OK(
        session->page().wait_for_text("Você está offline. Confira sua conexão com a internet e tente novamente.", 10s));
    EXPECT_EQ(audio_frames(*session), frames_before);
    EXPECT_EQ(session->target().contents()->entry, "unchanged");

    // The next successful check brings the program back online.
    *network_down = false;
    ASSERT_OK(session->page().wait_until_text_gone(offline_banner, 20s));
    EXPECT_TRUE(session->program().wait_for_log("Network reconnected: re-warming STT connection", 10s));
    expect_a_dictation_works(*session);
}

TEST_F(FaultsTest, AHotkeyTapShorterThanTheStartEndsOnceAndLeavesNothingStuck)
{
    ASSERT_OK_AND_ASSIGN(auto session, start_signed_in());
    ASSERT_OK(session->open_target({.entry_text = "unchanged"}));

    // Press and release at once, before the start has done its work; the service hears
    // nothing in so short a recording. Several taps in a row find the races there are.
    constexpr int taps = 3;
    for (int tap = 1; tap <= taps; ++tap) {
        SCOPED_TRACE("tap " + std::to_string(tap));
        session->speech().script_next_session({.on_end_frame = {SpeechAction::finished()}});
        ASSERT_OK(session->press_hotkey());
        ASSERT_OK(session->release_hotkey());
        ASSERT_TRUE(
            eventually([&] { return log_count(*session, "No transcription received") == std::size_t(tap); }, 15s))
            << session->program().log();
    }
    auto const log = session->program().log();
    EXPECT_EQ(log_count(*session, "Hotkey pressed: "), std::size_t(taps)) << log;
    EXPECT_EQ(log_count(*session, "stop_recording: lock acquired"), std::size_t(taps)) << log;
    EXPECT_EQ(log_count(*session, "Failed to stop recording"), 0u) << log;
    EXPECT_EQ(log_count(*session, "Failed to start recording"), 0u) << log;
    EXPECT_EQ(session->target().contents()->entry, "unchanged");
    EXPECT_TRUE(stored_history(*session).empty());

    expect_a_dictation_works(*session);
}

}
}
