#pragma once

#include <string>

#include "settings/app_settings.h"

// Work that commands start without waiting for it: the upload of saved settings and the
// warm-up of the speech connection after the session was proven. Each runs as a detached
// task on the runtime; nothing reports back to the pages, the operations log their own
// failures.
namespace parlavo::commands {

struct CommandContext;

// Uploads the synchronised keys of `settings`; counted as pending by the settings
// sequencer from this call until the upload ended.
void spawn_settings_push(CommandContext& context, std::string api_base, std::string access_token,
                         settings::AppSettings settings);

// Warms the speech connection with the stored settings carrying the session's current
// access token and account mode.
void spawn_warm_up_after_validation(CommandContext& context);

}
