#pragma once

#include <optional>
#include <string>
#include <vector>

#include "personalization/correction_pair.h"
#include "settings/app_settings.h"

// The system prompt of a dictation's correction request: the style prompt for the target
// application's kind and the user's chosen style, followed by what this dictation adds when
// it has it: the text around the caret, the text the user had selected (the dictation
// continues it), examples of the user's earlier corrections, the user's vocabulary and the
// user's heard-form replacements. Built once at the start of a corrected dictation; pure,
// any thread. Inserted texts are taken as they are, neither escaped nor trimmed.
namespace parlavo::correction {

// `category`: the kind of the target application, Other when none is known.
std::string build_correction_prompt(settings::AppSettings const& settings, settings::AppCategory category,
                                    std::vector<personalization::CorrectionPair> const& pairs,
                                    std::optional<std::string> const& document_context,
                                    std::optional<std::string> const& selected_text);

}
