#pragma once

#include "core/result.h"

// Starts the program when the user logs in. The settings decide whether it is on; start-up
// enables it when the stored setting asks for it, and the settings command applies changes.
// Calls touch a few small files: any thread may make them, outside the runtime thread.
namespace parlavo::platform {

class LaunchAtLogin {
public:
    virtual ~LaunchAtLogin() = default;

    // Both are idempotent: enabling twice leaves one entry, disabling without one succeeds.
    virtual Result<void> enable_launch_at_login() = 0;
    virtual Result<void> disable_launch_at_login() = 0;
    virtual Result<bool> is_enabled() = 0;
};

}
