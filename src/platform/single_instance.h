#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/result.h"

// Keeps one running instance of the program per user. The first launch becomes the instance;
// a later launch hands its deep-link URLs to it and exits, so that a link opened from the
// browser reaches the window the user already has instead of starting a second program.
//
// main() calls `claim` once, before the shell is built. The handler runs on the instance's own
// listener thread for as long as the object lives.
namespace parlavo::platform {

enum class LaunchRole {
    Primary,     // this process is the instance; later launches reach its handler
    HandedOver,  // the running instance took this launch's URLs; this process should exit
};

// The URLs of one later launch, in the order given, possibly none (a plain second start, to
// which the shell answers by showing its main window). It must not block: it hands them on.
using LaunchHandler = std::function<void(std::vector<std::string> urls)>;

class SingleInstance {
public:
    virtual ~SingleInstance() = default;

    // Becomes the instance, or hands `urls` to the one already running. An error means neither
    // happened within the time limits (no runtime folder, an instance that does not answer).
    virtual Result<LaunchRole> claim(std::vector<std::string> urls, LaunchHandler on_launch) = 0;
};

}
