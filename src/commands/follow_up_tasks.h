#pragma once

#include <memory>
#include <string>

#include "commands/settings_sequencer.h"
#include "settings/app_settings.h"

// Work that commands start without waiting for it: the upload of saved settings and the
// warm-up of the speech connection after the session was proven. Each runs as a detached
// task on the runtime; nothing reports back to the pages, the operations log their own
// failures.
namespace parlavo::commands {

struct CommandContext;

// Uploads the synchronised keys of `settings`; counted as pending by the settings
// sequencer until the upload ended, from this call or, when the caller passes the mark it
// took earlier, from then.
void spawn_settings_push(CommandContext& context, std::string api_base, std::string access_token,
                         settings::AppSettings settings,
                         std::shared_ptr<SettingsSequencer::PendingPush> pending = nullptr);

// Warms the speech connection with the stored settings carrying the session's current
// access token and account mode.
void spawn_warm_up_after_validation(CommandContext& context);

}
