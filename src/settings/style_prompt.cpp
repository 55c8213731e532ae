#include "settings/style_prompt.h"

#include "settings/detail/style_prompt_texts.h"

namespace parlavo::settings {
namespace {

// Appends `text` with its one "{}" (if any) replaced by `value`. The texts are fixed, but a
// plain replace keeps a stray brace in them from ever becoming a formatting error.
void append_filled(std::string& out, std::string_view text, std::string_view value)
{
    auto const marker = text.find("{}");
    if (marker == std::string_view::npos) {
        out += text;
        return;
    }
    out += text.substr(0, marker);
    out += value;
    out += text.substr(marker + 2);
}

void append_section(std::string& out, std::string_view heading, std::string_view block, std::string_view value = {})
{
    out += heading;
    out += '\n';
    append_filled(out, block, value);
    out += "\n\n";
}

void append_code_editor_rules(std::string& out, VibeCodingConfig const& vibe_coding)
{
    // The heading is written even with both rules off: whether the section exists depends on
    // `enabled` alone.
    out += "\n\nAdditional rules for code editor context:\n";
    if (vibe_coding.variable_recognition)
        append_filled(out, detail::variable_recognition_rule(),
                      detail::naming_convention_sentence(vibe_coding.naming_convention));
    if (vibe_coding.file_tagging)
        out += detail::file_tagging_rule();
}

}

std::string build_style_prompt(AppCategory category, StylePreset style,
                               std::optional<VibeCodingConfig> const& vibe_coding)
{
    auto const texts = detail::style_texts(style);
    std::string prompt;
    append_section(prompt, "# Task", texts.task, detail::category_noun(category));
    append_section(prompt, "# Input Characteristics", texts.input_characteristics);
    append_section(prompt, "# Allowed Operations", texts.allowed_operations, detail::filler_word_list());
    append_section(prompt, "# Forbidden Operations", texts.forbidden_operations);
    append_section(prompt, "# Formatting Rules", texts.formatting_rules);
    append_section(prompt, "# Examples", texts.examples);
    prompt += "# Output\nOutput ONLY the corrected text, nothing else.";

    if (category == AppCategory::CodeEditor && vibe_coding.has_value() && vibe_coding->enabled)
        append_code_editor_rules(prompt, *vibe_coding);
    return prompt;
}

}
