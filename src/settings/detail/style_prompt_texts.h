#pragma once

#include <string_view>

#include "settings/enums.h"

// The fixed wording of the correction prompt. A changed character can change what the model
// writes, so these are data kept byte for byte (Portuguese words without accents and ASCII
// dashes included), not prose to tidy. "{}" marks where style_prompt.cpp puts the category
// noun, the filler-word list or the naming-convention sentence.
namespace parlavo::settings::detail {

// The blocks of one writing style; formal and excited share all but the formatting rules
// and the examples.
struct StyleTexts {
    std::string_view task;  // {} is the category noun
    std::string_view input_characteristics;
    std::string_view allowed_operations;  // {} is the filler-word list, for styles that remove fillers
    std::string_view forbidden_operations;
    std::string_view formatting_rules;
    std::string_view examples;
};

StyleTexts style_texts(StylePreset style);

std::string_view category_noun(AppCategory category);

// Two lines: the Portuguese and the English filler words.
std::string_view filler_word_list();

// Each rule is whole lines, every one ending with a line break. The variable-recognition
// rule's {} is the naming-convention sentence.
std::string_view variable_recognition_rule();
std::string_view file_tagging_rule();
std::string_view naming_convention_sentence(NamingConvention convention);

}
