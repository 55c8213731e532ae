/*
 * Builds the system prompt by appending to one string: the style prompt comes first, then the
 * optional sections, each under its own "#" heading. A section with nothing to say is left out
 * whole, so the model gets no heading over an empty quote or list. The order matters to the
 * layout, because the line breaks between the last two sections rely on the vocabulary coming
 * before the known corrections.
 */
#include "correction/correction_prompt.h"

#include <algorithm>
#include <string_view>

#include "correction/dictionary.h"
#include "settings/style_prompt.h"

namespace parlavo::correction {
namespace {

// Serves as both opening and closing fence. It carries its own newline, so what follows starts on
// a fresh line.
constexpr std::string_view quote_fence = "\"\"\"\n";

settings::StylePreset chosen_style(settings::AppSettings const& settings, settings::AppCategory category)
{
    auto const& selections = settings.styles_config.selections;
    auto const found = std::find_if(selections.begin(), selections.end(),
                                    [&](settings::StyleSelection const& s) { return s.category == category; });
    // The first selection for the category wins; a category without one gets the formal style.
    return found == selections.end() ? settings::StylePreset::Formal : found->selected_style;
}

// Layout: blank line, heading, introduction, fence, quoted text, fence, instruction. The text ends
// without a newline, so the next section has to start with its own line breaks.
void append_quoted_section(std::string& prompt, std::string_view heading, std::string_view introduction,
                           std::string_view quoted, std::string_view instruction)
{
    prompt += "\n\n";
    prompt += heading;
    prompt += '\n';
    prompt += introduction;
    prompt += '\n';
    prompt += quote_fence;
    prompt += quoted;
    prompt += '\n';
    prompt += quote_fence;
    prompt += instruction;
}

// Writes the heading even for an empty list, so the caller checks for that first.
void append_examples(std::string& prompt, std::vector<personalization::CorrectionPair> const& pairs)
{
    prompt += "\n\n# Personalization Examples\nMatch this user's correction style:\n";
    for (auto const& pair : pairs) {
        prompt += "\nInput: \"" + pair.raw + "\"";
        prompt += "\nOutput: \"" + pair.corrected + "\"";
    }
}

void append_vocabulary(std::string& prompt, settings::AppSettings const& settings)
{
    // Views into the settings rather than copies; they are used only within this call, while the
    // settings are alive.
    std::vector<std::string_view> terms;
    for (auto const& entry : settings.dictionary)
        terms.push_back(entry.word);
    // Dictionary words come first, then the custom vocabulary. A term present in both is listed
    // twice.
    terms.insert(terms.end(), settings.custom_vocabulary.begin(), settings.custom_vocabulary.end());
    if (terms.empty())
        return;
    prompt += "\n\n# User Vocabulary\nThe user expects these exact terms. If the input contains words that sound "
              "similar (homophones or near-homophones), replace them with the correct spelling from this list:\n";
    for (auto const term : terms) {
        prompt += "- ";
        prompt += term;
        prompt += '\n';
    }
}

void append_known_corrections(std::string& prompt, settings::AppSettings const& settings)
{
    auto const pairs = dictionary_replacement_pairs(settings.dictionary);
    if (pairs.empty())
        return;
    // One leading newline is enough here, where other sections use two: the vocabulary list above
    // ends with a newline of its own, and together they make the blank line. A pair from "jason"
    // to "JSON" becomes the line - "jason" → "JSON".
    prompt += "\n# Known Corrections\nAlways apply these replacements when the input contains the source form:\n";
    for (auto const& pair : pairs) {
        prompt += "- \"";
        prompt += pair.from;
        prompt += "\" \u2192 \"";
        prompt += pair.to;
        prompt += "\"\n";
    }
}

}

std::string build_correction_prompt(settings::AppSettings const& settings, settings::AppCategory category,
                                    std::vector<personalization::CorrectionPair> const& pairs,
                                    std::optional<std::string> const& document_context,
                                    std::optional<std::string> const& selected_text)
{
    // The vibe coding settings reach the style prompt only when switched on; otherwise it is told
    // there are none.
    auto const vibe_coding = settings.vibe_coding.enabled ? std::optional(settings.vibe_coding) : std::nullopt;
    auto prompt = settings::build_style_prompt(category, chosen_style(settings, category), vibe_coding);

    // An empty text is treated like a missing one, here and for the selection below.
    if (document_context.has_value() && !document_context->empty()) {
        append_quoted_section(
            prompt, "# Document Context",
            "The user is writing in this context (surrounding text from the active text field):", *document_context,
            "Use this to understand topic, terminology, and writing style. Do not reproduce this "
            "context in your output.");
    }
    if (selected_text.has_value() && !selected_text->empty()) {
        append_quoted_section(prompt, "# Continuation Mode",
                              "The user had the following text selected before dictating. The dictated text is meant "
                              "to continue seamlessly from this selection.",
                              *selected_text,
                              "IMPORTANT: Your output should be ONLY the corrected version of the dictated input. Do "
                              "NOT include the selected text above in your output. Ensure the dictated text flows "
                              "naturally as a continuation of the selected text (matching tone, style, language, and "
                              "subject).");
    }
    if (!pairs.empty())
        append_examples(prompt, pairs);
    append_vocabulary(prompt, settings);
    append_known_corrections(prompt, settings);
    return prompt;
}

}
