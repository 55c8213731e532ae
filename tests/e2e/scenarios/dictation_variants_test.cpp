#include <algorithm>
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "scenario_steps.h"
#include "support/result_assertions.h"

// Dictations of a signed-in user beyond the plain one: a dictionary correction applied to
// what the language model returned, a selection the dictation continues, and correction
// turned off in the settings. Each is seen in the target's field, the history and what the
// services received.
namespace parlavo::e2e {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedReply;
using testing::SpeechScript;
using TargetOptions = testing::TextTargetProcess::Options;

constexpr auto text_limit = 30s;

// The speech configuration of the latest dictation: the first message of the last connection
// that carried audio.
nlohmann::json latest_speech_config(EndToEndSession& session)
{
    auto const connections = session.speech().connections();
    auto const dictation = std::find_if(connections.rbegin(), connections.rend(),
                                        [](auto const& connection) { return !connection.audio().empty(); });
    if (dictation == connections.rend() || !dictation->config())
        return nlohmann::json();
    return nlohmann::json::parse(*dictation->config(), nullptr, false);
}

class DictationVariantsTest : public ScenarioTest { };

TEST_F(DictationVariantsTest, TheDictionaryFixesTheModelsTextAndASelectionIsContinued)
{
    ASSERT_OK_AND_ASSIGN(auto session, start_signed_in());
    auto& page = session->page();

    // The user adds a correction in the dictionary view: what the speech service hears as
    // "cooper netties" is written "Kubernetes".
    ASSERT_OK(open_view(*session, "Dicionário"));
    ASSERT_OK(page.press({"push button", "+ ADICIONAR"}));
    ASSERT_OK(page.press({"check box", "Corrigir um erro de grafia"}));
    ASSERT_OK(page.set_text({"entry", "Grafia errada"}, "cooper netties"));
    ASSERT_OK(page.set_text({"entry", "Grafia correta"}, "Kubernetes"));
    ASSERT_OK(page.press({"push button", "ADICIONAR PALAVRA"}));
    ASSERT_OK(wait_for_store(*session, "settings.json", [](nlohmann::json const& stored) {
        return stored["app_settings"]["dictionary"]
               == nlohmann::json::array({{{"word", "Kubernetes"}, {"sounds_like", "cooper netties"}}});
    }));

    // The model keeps the heard form; the dictionary pass gives the word its spelling.
    session->api().http().script("POST", "/v1/correct",
                                 {ScriptedReply::json(200, {{"corrected_text", "Deploy on cooper netties."}}),
                                  ScriptedReply::json(200, {{"corrected_text", "Hello world."}})});
    session->speech().script_next_session(SpeechScript::answering("deploy on cooper netties"));
    ASSERT_OK(session->open_target({}));
    ASSERT_OK(session->dictate("deploy on cooper netties"));
    ASSERT_OK(session->wait_for_entry("Deploy on Kubernetes.", text_limit));

    auto const config = latest_speech_config(*session);
    ASSERT_TRUE(config.is_object()) << "no speech session carried the dictation";
    EXPECT_EQ(config["context"]["translation_terms"],
              nlohmann::json::array({{{"source", "cooper netties"}, {"target", "Kubernetes"}}}))
        << config.dump(2);
    auto const terms = config["context"]["terms"];
    EXPECT_NE(std::find(terms.begin(), terms.end(), "Kubernetes"), terms.end()) << terms.dump();

    auto corrections = session->api().http().requests_to("/v1/correct");
    ASSERT_EQ(corrections.size(), 1u);
    EXPECT_EQ(corrections[0].json()["text"], "deploy on cooper netties");
    auto const prompt = corrections[0].json()["system_prompt"].get<std::string>();
    EXPECT_NE(prompt.find("# User Vocabulary\n"), std::string::npos) << prompt;
    EXPECT_NE(prompt.find("# Known Corrections\nAlways apply these replacements when the input contains the source "
                          "form:\n- \"cooper netties\" → \"Kubernetes\""),
              std::string::npos)
        << prompt;
    EXPECT_EQ(prompt.find("# Continuation Mode"), std::string::npos) << prompt;

    // Continuation: "Dear John," is selected; the dictation continues it and the selection is
    // replaced by the selection followed by the dictated sentence.
    session->speech().script_next_session(SpeechScript::answering("hello world"));
    ASSERT_OK(session->open_target({.entry_text = "Dear John,", .selection = std::pair{0, 10}}));
    ASSERT_OK(session->dictate("hello world"));
    ASSERT_OK(session->wait_for_entry("Dear John, Hello world.", text_limit));

    corrections = session->api().http().requests_to("/v1/correct");
    ASSERT_EQ(corrections.size(), 2u);
    EXPECT_EQ(corrections[1].json()["text"], "hello world");
    auto const continuing = corrections[1].json()["system_prompt"].get<std::string>();
    EXPECT_NE(continuing.find("# Continuation Mode\nThe user had the following text selected before dictating. The "
                              "dictated text is meant to continue seamlessly from this selection.\n\"\"\"\nDear "
                              "John,\n\"\"\"\n"),
              std::string::npos)
        << continuing;

    // The history is written before the text goes in, so it holds the text the field shows.
    auto const entries = stored_history(*session);
    ASSERT_EQ(entries.size(), 2u) << entries.dump(2);
    EXPECT_EQ(entries[0]["text"], "Dear John, Hello world.");
    EXPECT_EQ(entries[0]["raw_text"], "hello world");
    EXPECT_EQ(entries[0]["word_count"], 4);
    EXPECT_EQ(entries[1]["text"], "Deploy on Kubernetes.");
    EXPECT_EQ(entries[1]["raw_text"], "deploy on cooper netties");
    EXPECT_EQ(entries[1]["llm_corrected"], true);
}

TEST_F(DictationVariantsTest, WithCorrectionOffTheRawTranscriptIsInjectedAsHeard)
{
    // A dictionary the user made earlier, with a correction of a heard form.
    SessionOptions options;
    options.app_settings = nlohmann::json::object(
        {{"dictionary", nlohmann::json::array({{{"word", "Kubernetes"}, {"sounds_like", "cooper netties"}}})}});
    ASSERT_OK_AND_ASSIGN(auto session, start_signed_in(std::move(options)));
    auto& page = session->page();

    // The switch of the correction by the language model, on the settings' general tab.
    ASSERT_OK(open_view(*session, "Configurações"));
    ASSERT_OK(page.wait_for({"heading", "Geral"}, 10s));
    ASSERT_OK(page.press({"check box", "Correção com LLM"}));
    ASSERT_OK(wait_for_store(*session, "settings.json", [](nlohmann::json const& stored) {
        return stored["app_settings"]["llm_enabled"] == false;
    }));

    session->speech().script_next_session(SpeechScript::answering("ship it to cooper netties"));
    ASSERT_OK(session->open_target({.entry_text = "Log: ", .caret = 5}));
    ASSERT_OK(session->dictate("ship it to cooper netties"));
    // Without correction there is no dictionary pass either: the text is what was heard.
    ASSERT_OK(session->wait_for_entry("Log: ship it to cooper netties", text_limit));

    EXPECT_TRUE(session->api().http().requests_to("/v1/correct").empty());
    auto const entries = stored_history(*session);
    ASSERT_EQ(entries.size(), 1u) << entries.dump(2);
    EXPECT_EQ(entries[0]["text"], "ship it to cooper netties");
    EXPECT_EQ(entries[0]["raw_text"], "ship it to cooper netties");
    EXPECT_EQ(entries[0]["llm_corrected"], false);
}

}
}
