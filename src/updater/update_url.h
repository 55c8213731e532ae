#pragma once

#include <string_view>

#include "core/result.h"

// Which addresses the updater fetches from: https only, so that nobody on the way can
// withhold or replace a manifest. Tests serve plain http on the loopback interface and say
// so explicitly. Pure function; any thread.
namespace parlavo::updater {

enum class LoopbackHttp { Refuse, AllowForTesting };

// `what` names the address in the error ("the update endpoint").
Result<void> check_update_url(std::string_view url, std::string_view what, LoopbackHttp loopback);

}
