#pragma once

#include "analytics/analytics_state.h"
#include "core/app_handle.h"
#include "runtime/clock.h"

// How analytics starts: the device identifier kept in the settings file (created and saved
// on first use), the machine's description, and the account and API base of the stored
// settings. Blocking (store file, credential store); called once at start-up.
namespace parlavo::analytics {

// The stored device identifier when it is a non-empty text; otherwise a new one, saved
// at once when the store can be opened. Store failures are silent: the new identifier then
// serves this run only.
std::string load_or_create_device_id(core::AppHandle const& app);

// The state analytics starts with: a new session beginning now on `clock`, an empty queue,
// the user of the stored access token (when there is one) and the API base that the
// settings name, kept as chosen (a trailing "/" included).
AnalyticsState initial_state(core::AppHandle const& app, runtime::Clock const& clock);

}
