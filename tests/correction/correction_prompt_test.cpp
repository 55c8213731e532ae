/*
 * Checks how build_correction_prompt extends the base style prompt with sections for surrounding
 * text, selected text, personalization pairs, vocabulary and known replacements. The base prompt
 * comes from settings::build_style_prompt, called by the tests with the arguments they expect to
 * be passed on, so these tests pin the choice of arguments and the added sections but not the base
 * wording. A section whose source is empty is left out together with its heading.
 */
#include "correction/correction_prompt.h"

#include <gtest/gtest.h>

#include "settings/style_prompt.h"

namespace parlavo::correction {
namespace {

using settings::AppCategory;
using settings::StylePreset;

TEST(BuildCorrectionPrompt, EverySectionInItsOrder)
{
    settings::AppSettings settings;
    settings.styles_config.selections = {{AppCategory::CodeEditor, StylePreset::Casual}};
    settings.vibe_coding.enabled = true;
    // Both words join the custom vocabulary in one list, but only the entry with a sounds_like
    // form becomes a known correction.
    settings.dictionary = {{.word = "Kubernetes", .sounds_like = "cooper netties"}, {.word = "k8s", .sounds_like = {}}};
    settings.custom_vocabulary = {"kubectl"};
    // The quotes inside this pair go into the prompt as they are, so the expected line reads "he
    // said "hi"" with nothing escaped.
    std::vector<personalization::CorrectionPair> const pairs{{R"(he said "hi")", R"(He said "hi".)"},
                                                             {"second", "Second."}};

    auto const prompt = build_correction_prompt(settings, AppCategory::CodeEditor, pairs, "Dear Ana,", "Best regards");

    auto const base = settings::build_style_prompt(AppCategory::CodeEditor, StylePreset::Casual, settings.vibe_coding);
    // Compared as a whole, so that the order of the sections and the blank lines between them
    // count as well. The text starts with a line break because each section is set off from what
    // precedes it by an empty line.
    EXPECT_EQ(prompt, base + R"(

# Document Context
The user is writing in this context (surrounding text from the active text field):
"""
Dear Ana,
"""
Use this to understand topic, terminology, and writing style. Do not reproduce this context in your output.

# Continuation Mode
The user had the following text selected before dictating. The dictated text is meant to continue seamlessly from this selection.
"""
Best regards
"""
IMPORTANT: Your output should be ONLY the corrected version of the dictated input. Do NOT include the selected text above in your output. Ensure the dictated text flows naturally as a continuation of the selected text (matching tone, style, language, and subject).

# Personalization Examples
Match this user's correction style:

Input: "he said "hi""
Output: "He said "hi"."
Input: "second"
Output: "Second."

# User Vocabulary
The user expects these exact terms. If the input contains words that sound similar (homophones or near-homophones), replace them with the correct spelling from this list:
- Kubernetes
- k8s
- kubectl

# Known Corrections
Always apply these replacements when the input contains the source form:
- "cooper netties" → "Kubernetes"
)");
}

// Each case gives the settings and the style and vibe coding arguments that should result from
// them.
TEST(BuildCorrectionPrompt, BasePromptFollowsTheTargetAndTheChosenStyle)
{
    settings::VibeCodingConfig const vibe_on{.enabled = true};
    struct Case {
        std::string_view name;
        AppCategory target;
        std::vector<settings::StyleSelection> selections;
        bool vibe_enabled;
        StylePreset style;
        // What the base prompt should receive: the configuration when vibe coding is enabled,
        // nothing when it is off.
        std::optional<settings::VibeCodingConfig> vibe;
    };
    // The style is looked up by category and the first match wins, so Casual beats the later
    // Excited for WorkMessages. A choice made for another category is not borrowed: CodeEditor
    // falls back to Formal even though Other has a style. The WorkMessages case also shows that
    // the vibe coding configuration is handed on for categories other than CodeEditor.
    Case const cases[] = {
        {"no known target: the style chosen for other",
         AppCategory::Other,
         {{AppCategory::CodeEditor, StylePreset::Excited}, {AppCategory::Other, StylePreset::VeryCasual}},
         false,
         StylePreset::VeryCasual,
         std::nullopt},
        {"no style chosen for the category: formal",
         AppCategory::CodeEditor,
         {{AppCategory::Other, StylePreset::Excited}},
         false,
         StylePreset::Formal,
         std::nullopt},
        {"the first choice for a category counts",
         AppCategory::WorkMessages,
         {{AppCategory::WorkMessages, StylePreset::Casual}, {AppCategory::WorkMessages, StylePreset::Excited}},
         true,
         StylePreset::Casual,
         vibe_on},
        {"code rules when vibe coding is on", AppCategory::CodeEditor, {}, true, StylePreset::Formal, vibe_on},
        {"no code rules when it is off", AppCategory::CodeEditor, {}, false, StylePreset::Formal, std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        settings::AppSettings settings;
        settings.styles_config.selections = c.selections;
        settings.vibe_coding.enabled = c.vibe_enabled;

        // Nothing else to add: the prompt is exactly the base prompt.
        EXPECT_EQ(build_correction_prompt(settings, c.target, {}, std::nullopt, std::nullopt),
                  settings::build_style_prompt(c.target, c.style, c.vibe));
    }
}

// Only a missing or empty text counts as nothing to add; the text is not trimmed before that
// decision.
TEST(BuildCorrectionPrompt, EmptyTextsAddNoSectionButSpacesDo)
{
    settings::AppSettings const settings;
    auto const base = build_correction_prompt(settings, AppCategory::Other, {}, std::nullopt, std::nullopt);

    EXPECT_EQ(build_correction_prompt(settings, AppCategory::Other, {}, "", ""), base);
    auto const with_spaces = build_correction_prompt(settings, AppCategory::Other, {}, std::nullopt, "   ");
    EXPECT_TRUE(with_spaces.starts_with(base + "\n\n# Continuation Mode\n")) << with_spaces.substr(base.size());
    // The three spaces stand unchanged between the quote marks.
    EXPECT_NE(with_spaces.find("\n\"\"\"\n   \n\"\"\"\n"), std::string::npos);
}

}
}
