#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "context/extractor.h"
#include "settings/app_settings.h"

// The "context" object of a speech session's configuration message: facts about the
// dictation ("general"), terms to favour ("terms"), free text ("text") and heard forms with
// the words they stand for ("translation_terms"). It biases recognition towards the user's
// vocabulary and what the user is writing in. Built once per dictation by its start; pure,
// any thread.
namespace parlavo::context {

// All four members are always present. `target_category` is the kind of `target_app`, left
// out without one. `field_context` and `learned_terms` are given only when correction is on.
nlohmann::json build_stt_context(settings::AppSettings const& settings, std::optional<std::string> const& target_app,
                                 settings::AppCategory target_category,
                                 std::optional<ContextWindow> const& field_context,
                                 std::vector<std::string> const& learned_terms);

}
