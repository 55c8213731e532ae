/*
 * Checks the prompt text that build_style_prompt assembles from a category, a style and an
 * optional VibeCodingConfig. Four complete prompts are compared with stored goldens, and the other
 * tests look at one part each: the opening sentence, the rules appended for code editors and the
 * naming sentence within them. The expected rule texts are cut or edited from a single golden, so
 * a change to its wording or its bullet markers reaches two tests.
 */
#include "settings/style_prompt.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "style_prompt_goldens.h"

namespace parlavo::settings {
namespace {

// The last sentence of the prompt when no code editor rules follow. Those rules are appended after
// it, so they do not replace the end of the base prompt.
constexpr std::string_view prompt_end = "Output ONLY the corrected text, nothing else.";

// The four rows use each style once, each with a different category, and pass no vibe coding
// settings.
TEST(BuildStylePrompt, GoldenPromptForEachStyle)
{
    struct Case {
        std::string_view name;
        AppCategory category;
        StylePreset style;
        std::string_view golden;
    };
    Case const cases[] = {
        {"formal email", AppCategory::Email, StylePreset::Formal, goldens::formal_email_golden},
        {"casual other", AppCategory::Other, StylePreset::Casual, goldens::casual_other_golden},
        {"very casual personal message", AppCategory::PersonalMessages, StylePreset::VeryCasual,
         goldens::very_casual_personal_messages_golden},
        {"excited work message", AppCategory::WorkMessages, StylePreset::Excited,
         goldens::excited_work_messages_golden},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(build_style_prompt(c.category, c.style, std::nullopt), c.golden);
    }
}

// The expected text runs just past the first sentence, so the noun must be followed directly by
// the full stop, while later wording stays free to change.
TEST(BuildStylePrompt, CategoryNounCompletesTheTaskSentence)
{
    struct Case {
        AppCategory category;
        std::string_view task_start;
    };
    Case const cases[] = {
        {AppCategory::PersonalMessages, "# Task\nClean up a dictated personal message. The input"},
        {AppCategory::WorkMessages, "# Task\nClean up a dictated work message. The input"},
        {AppCategory::Email, "# Task\nClean up a dictated email. The input"},
        {AppCategory::CodeEditor, "# Task\nClean up a dictated text in a code editor. The input"},
        {AppCategory::AiChat, "# Task\nClean up a dictated AI prompt. The input"},
        {AppCategory::Other, "# Task\nClean up a dictated text. The input"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(wire_name(c.category));
        EXPECT_TRUE(build_style_prompt(c.category, StylePreset::Casual, std::nullopt).starts_with(c.task_start));
    }
}

TEST(BuildStylePrompt, CodeEditorRulesFollowTheVibeCodingSwitches)
{
    struct Case {
        std::string_view name;
        std::optional<VibeCodingConfig> vibe_coding;
        std::string_view appended;
    };
    // The convention has to be SnakeCase, because the golden that the expected pieces are cut from
    // contains the snake_case sentence.
    auto const rules = [](bool variables, bool files) {
        return VibeCodingConfig{.enabled = true,
                                .variable_recognition = variables,
                                .file_tagging = files,
                                .naming_convention = NamingConvention::SnakeCase};
    };
    auto const both = std::string_view(goldens::code_editor_rules_golden);
    // The golden is split at its bullets: the heading is everything before "- Variable", the
    // variable rule runs from there up to "- File tagging:", and the file rule is the rest. This
    // relies on the variable rule coming first.
    auto const file_rule_start = both.find("- File tagging:");
    auto const heading = both.substr(0, both.find("- Variable"));
    auto const variable_rule = both.substr(heading.size(), file_rule_start - heading.size());
    auto const file_rule = both.substr(file_rule_start);
    // The joined texts need named strings, since the rows hold only views of them.
    std::string const variables_only = std::string(heading) + std::string(variable_rule);
    std::string const files_only = std::string(heading) + std::string(file_rule);

    // Both switches stay on, so this row shows that enabled overrules them. It differs from an
    // enabled record with both switches off, which still gets the heading.
    auto disabled = rules(true, true);
    disabled.enabled = false;
    Case const cases[] = {
        {"both rules", rules(true, true), both},
        {"variable recognition only", rules(true, false), variables_only},
        {"file tagging only", rules(false, true), files_only},
        {"heading stays without rules", rules(false, false), "\n\nAdditional rules for code editor context:\n"},
        {"disabled record", disabled, ""},
        {"no record", std::nullopt, ""},
    };
    auto const base = build_style_prompt(AppCategory::CodeEditor, StylePreset::Formal, std::nullopt);
    ASSERT_TRUE(base.ends_with(prompt_end));
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const prompt = build_style_prompt(AppCategory::CodeEditor, StylePreset::Formal, c.vibe_coding);
        // Has to hold before the cut below: only then is the text after base.size() exactly what
        // the settings added.
        ASSERT_TRUE(prompt.starts_with(base));
        EXPECT_EQ(prompt.substr(base.size()), c.appended);
    }
}

TEST(BuildStylePrompt, NamingConventionChangesOnlyTheRuleSentence)
{
    struct Case {
        NamingConvention convention;
        std::string_view sentence;
    };
    Case const cases[] = {
        {NamingConvention::Auto,
         "Detect the naming convention from surrounding context. Default to camelCase if unclear."},
        {NamingConvention::CamelCase, "Use camelCase (e.g. getUserProfile)."},
        {NamingConvention::SnakeCase, "Use snake_case (e.g. get_user_profile)."},
        {NamingConvention::PascalCase, "Use PascalCase (e.g. GetUserProfile)."},
        {NamingConvention::KebabCase, "Use kebab-case (e.g. get-user-profile)."},
    };
    auto const snake = std::string(goldens::code_editor_rules_golden);
    auto const snake_sentence = std::string_view("Use snake_case (e.g. get_user_profile).");
    for (auto const& c : cases) {
        SCOPED_TRACE(wire_name(c.convention));
        auto const vibe_coding = VibeCodingConfig{.enabled = true,
                                                  .variable_recognition = true,
                                                  .file_tagging = true,
                                                  .naming_convention = c.convention};
        auto expected = snake;
        // Swaps the one sentence and keeps the rest of the golden, so any other difference between
        // conventions fails. For SnakeCase the sentence is replaced by itself.
        expected.replace(expected.find(snake_sentence), snake_sentence.size(), c.sentence);
        auto const prompt = build_style_prompt(AppCategory::CodeEditor, StylePreset::Casual, vibe_coding);
        EXPECT_TRUE(prompt.ends_with(expected)) << prompt.substr(prompt.find("Additional rules"));
    }
}

TEST(BuildStylePrompt, VibeCodingRulesOnlyForCodeEditors)
{
    auto const vibe_coding = VibeCodingConfig{.enabled = true,
                                              .variable_recognition = true,
                                              .file_tagging = true,
                                              .naming_convention = NamingConvention::CamelCase};
    // Five categories with four styles give 20 prompts. They include pairs that the style
    // catalogue does not offer, such as an excited AI chat, so the builder must accept those too.
    for (auto category : {AppCategory::PersonalMessages, AppCategory::WorkMessages, AppCategory::Email,
                          AppCategory::AiChat, AppCategory::Other}) {
        for (auto style : {StylePreset::Formal, StylePreset::Casual, StylePreset::VeryCasual, StylePreset::Excited}) {
            SCOPED_TRACE(fmt::format("{} {}", wire_name(category), wire_name(style)));
            auto const prompt = build_style_prompt(category, style, vibe_coding);
            // Settings with every switch on must leave the prompt identical to the one built
            // without settings, not merely free of the heading.
            EXPECT_EQ(prompt, build_style_prompt(category, style, std::nullopt));
            EXPECT_TRUE(prompt.ends_with(prompt_end));
        }
    }
}

}
}
