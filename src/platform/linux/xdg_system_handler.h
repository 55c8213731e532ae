#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/system_handler.h"

// Opens web and mail links with xdg-open, the desktop's own dispatcher, and the Windows
// settings pages the interface names with the desktop's settings program where there is one.
// The program is started directly, the URI one argument of it, never through a shell; it runs
// detached in a session of its own, its standard input and output on /dev/null, and a short
// thread reaps it so that no zombie stays behind. Any thread may call.
namespace parlavo::platform::linux {

class XdgSystemHandler final : public platform::SystemHandler {
public:
    Result<void> open_with_system_handler(std::string_view uri) override;

    // The command line that opens `uri`, or the reason it is not opened.
    static Result<std::vector<std::string>> command_for(std::string_view uri);
};

}
