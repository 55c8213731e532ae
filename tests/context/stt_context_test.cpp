/*
 * Feeds build_stt_context with settings, an optional target application with its category, an
 * optional window of field text and learned terms, then compares the JSON it returns.
 * Whole-document tests compare the dump as text, so key order and escaping count too. The others
 * pick out one member each, to pin the limits on topic, text and terms and the order in which
 * sources fill them.
 */
#include "context/stt_context.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace parlavo::context {
namespace {

using nlohmann::json;

// "word1 word2 ... word<count>".
std::string words(int count)
{
    std::string text;
    for (int n = 1; n <= count; ++n)
        text += fmt::format("{}word{}", n == 1 ? "" : " ", n);
    return text;
}

// With no target there is neither a domain nor an application entry, although the category is
// passed. Terms, text and translation terms stay in the document as empty values.
TEST(BuildSttContext, DefaultSettingsWithoutTargetOrCorrection)
{
    EXPECT_EQ(build_stt_context({}, std::nullopt, settings::AppCategory::Other, std::nullopt, {}).dump(),
              R"({"general":[{"key":"organization","value":"Parlavo"},{"key":"intent","value":"dictation"}],)"
              R"("terms":[],"text":"","translation_terms":[]})");
}

TEST(BuildSttContext, EverySourceInItsPlace)
{
    settings::AppSettings settings;
    settings.custom_instructions = "Quarterly report for Acme";
    settings.custom_vocabulary = {"kubectl", "Kubernetes", "kubectl"};
    // An entry without sounds_like still gives a term, but no translation pair.
    settings.dictionary = {{.word = "Kubernetes", .sounds_like = "cooper netties"}, {.word = "k8s", .sounds_like = {}}};
    ContextWindow const field{.text = "the Acme API, my_var and iPhone OK go", .estimated_tokens = 9};

    // "kubectl" stands twice in the vocabulary, and "Kubernetes" and "k8s" each come from two
    // sources; each must appear once in the result.
    auto const context =
        build_stt_context(settings, R"(C:\Apps\Code.exe)", settings::AppCategory::CodeEditor, field, {"Vercel", "k8s"});

    // Terms: vocabulary, dictionary words, learned terms and the field's identifiers, sorted
    // by byte and each once; OK is a two-letter capital, the, and, go plain words.
    EXPECT_EQ(
        context.dump(),
        R"({"general":[{"key":"organization","value":"Parlavo"},{"key":"domain","value":"CodeEditor"},)"
        R"({"key":"application","value":"C:\\Apps\\Code.exe"},{"key":"topic","value":"Quarterly report for Acme"},)"
        R"({"key":"intent","value":"dictation"}],)"
        R"("terms":["API","Acme","Kubernetes","Vercel","iPhone","k8s","kubectl","my_var"],)"
        R"("text":"Quarterly report for Acme\n\nthe Acme API, my_var and iPhone OK go",)"
        R"("translation_terms":[{"source":"cooper netties","target":"Kubernetes"}]})");
}

TEST(BuildSttContext, UnknownApplicationIsOtherAndStillNamed)
{
    auto const general =
        build_stt_context({}, "/opt/tool/unknown-tool", settings::AppCategory::Other, std::nullopt, {})["general"];
    EXPECT_EQ(general[1], (json{{"key", "domain"}, {"value", "Other"}}));
    EXPECT_EQ(general[2], (json{{"key", "application"}, {"value", "/opt/tool/unknown-tool"}}));
}

TEST(BuildSttContext, LongInstructionsAreCutByWordsForTheTopicAndByBytesForTheText)
{
    settings::AppSettings settings;
    // The 60 words take 410 bytes and the line break one more, so the 500-byte text ends after 89
    // of the x's, while the topic stops at word50.
    settings.custom_instructions = words(60) + "\n" + std::string(500, 'x');

    auto const context = build_stt_context(settings, std::nullopt, settings::AppCategory::Other, std::nullopt, {});

    // Without a target the topic follows the organization directly, hence index 1.
    auto const topic = context["general"][1];
    EXPECT_EQ(topic["key"], "topic");
    EXPECT_EQ(topic["value"], words(50));
    auto const text = context["text"].get<std::string>();
    EXPECT_EQ(text, settings.custom_instructions.substr(0, 500));

    // A two-byte letter across byte 500 is left out whole.
    settings.custom_instructions = std::string(499, 'x') + "ção";
    EXPECT_EQ(build_stt_context(settings, std::nullopt, settings::AppCategory::Other, std::nullopt, {})["text"],
              std::string(499, 'x'));
}

TEST(BuildSttContext, TermsAreSortedByByteAndCutToOneHundred)
{
    settings::AppSettings settings;
    // Added in descending order, so that the expected order can come only from sorting.
    for (int n = 150; n > 0; --n)
        settings.custom_vocabulary.push_back(fmt::format("term{:03}", n));
    settings.custom_vocabulary.push_back("Term001");

    auto const terms =
        build_stt_context(settings, std::nullopt, settings::AppCategory::Other, std::nullopt, {})["terms"];

    // 151 different terms go in. "T" sorts before "t", so Term001 takes the first place and
    // term001 to term099 the other 99; term100 to term150 are cut.
    ASSERT_EQ(terms.size(), 100u);
    EXPECT_EQ(terms[0], "Term001");
    EXPECT_EQ(terms[1], "term001");
    EXPECT_EQ(terms[99], "term099");
}

TEST(BuildSttContext, FieldTextFillsWhatTheInstructionsLeave)
{
    settings::AppSettings settings;
    settings.custom_instructions = std::string(500, 'i');
    ContextWindow const field{.text = std::string(12000, 'f'), .estimated_tokens = 3000};

    auto const text =
        build_stt_context(settings, std::nullopt, settings::AppCategory::Other, field, {})["text"].get<std::string>();

    // The limit of 10000 bytes covers the whole text: 500 of instructions, 2 for the blank line
    // and 9498 of the field.
    EXPECT_EQ(text, std::string(500, 'i') + "\n\n" + std::string(10000 - 502, 'f'));
}

}
}
