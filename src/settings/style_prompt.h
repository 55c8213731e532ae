#pragma once

#include <optional>
#include <string>

#include "settings/enums.h"
#include "settings/records.h"

namespace parlavo::settings {

// Writes the core of the system prompt of a correction request: how a language model turns
// a raw transcript into text in the style the user chose for this kind of application. The
// pipeline builds it once per corrected dictation and appends its own context sections.
// Pure: the same three inputs always give the same text, on any thread.
//
// `vibe_coding` is the settings' record when the user enabled it; its rules are added only
// for code editors.
std::string build_style_prompt(AppCategory category, StylePreset style,
                               std::optional<VibeCodingConfig> const& vibe_coding);

}
