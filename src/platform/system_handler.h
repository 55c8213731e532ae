#pragma once

#include <string_view>

#include "core/result.h"

// Hands a web address or a settings page to the desktop's default application (the browser,
// the mail program, the system settings). The interface opens pages of the maker's site, mail
// links and the microphone and accessibility settings; nothing else is passed on, since the
// URI may come from a web page.
namespace parlavo::platform {

class SystemHandler {
public:
    virtual ~SystemHandler() = default;

    // Succeeds once the handler program has started; its own later failures are not seen.
    // A refused URI, or a handler that cannot be started, fails with a text for the user.
    virtual Result<void> open_with_system_handler(std::string_view uri) = 0;
};

}
