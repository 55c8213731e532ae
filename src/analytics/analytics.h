#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// The program's analytics, reached from anywhere: the dictation pipeline, the commands, the
// account manager. Each call goes to the tracker that analytics::init (analytics/init.h)
// installed; before that, every call drops its arguments and returns without a word.
// Any thread; none of them waits for the network (see analytics/tracker.h).
namespace parlavo::analytics {

// Records `event_name` with the caller's `properties` (usually an object).
void track(std::string event_name, nlohmann::json properties);
// Tells PostHog who the current identity is (the account's e-mail, for one).
void identify(nlohmann::json person_properties);
// The signed-in user's identifier; none at sign-out.
void set_user_id(std::optional<std::string> user_id);
void set_account_properties(std::string auth_mode, bool llm_correction_enabled);
// Sends every queued event now, in one batch.
void flush();

}
