#pragma once

#include <string>

#include "auth/callback.h"

// The listener of "deep-link://new-url": the payload is the JSON list of the URLs a launch
// brought; each sign-in callback among them goes to the account's callback handler, in order,
// and everything else is ignored. URLs are logged with every query and fragment value masked,
// since tokens and codes travel there.
namespace parlavo::app {

inline constexpr std::string_view auth_callback_prefix = "parlavo://auth/callback";

void handle_deep_link(auth::CallbackLinks const& links, std::string const& payload);

}
