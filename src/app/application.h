#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/endpoints.h"
#include "app/platform_parts.h"
#include "app/timings.h"
#include "core/result.h"

namespace parlavo::shell {
class Shell;
class TrayFacility;
struct ApplicationContext;
}

// The running application: every long-lived object of the process, built and wired in one
// place, in the order each one needs the others, and torn down in the reverse order.
//
// `create` builds what exists before the shell (runtime, data folder, capture, account
// credentials, network flag, pipeline) and installs the command dispatcher on the shell;
// `setup` is the shell's one-time start-up hook (tray, hotkey, listeners, overlay window,
// analytics, background tasks); `shutdown` ends it all in order: the hotkey first (no new
// dictation), then every task of the runtime (cancelled and joined with it), then the
// microphone. The owner runs the shell's event loop between setup and shutdown.
//
// Threads: create, setup and shutdown belong to the shell's UI thread.
namespace parlavo::app {

struct ApplicationOptions {
    std::filesystem::path data_dir;
    Timings timings;
    Endpoints endpoints;
};

class Application {
public:
    static Result<std::unique_ptr<Application>> create(PlatformParts parts, shell::Shell& shell,
                                                       shell::TrayFacility& trays, ApplicationOptions options);
    ~Application();
    Application(Application const&) = delete;
    Application& operator=(Application const&) = delete;

    // The start-up hook; an error fails the start (tray, overlay window, update checker).
    Result<void> setup(shell::ApplicationContext const& context);

    // Deep links of a launch (this one's arguments, or a later launch handed over): sent as
    // "deep-link://new-url"; a later launch without links shows the main window.
    void deliver_launch(std::vector<std::string> urls);

    // Idempotent; the destructor calls it.
    void shutdown();

private:
    struct Parts;
    explicit Application(std::unique_ptr<Parts> parts);

    std::unique_ptr<Parts> m;
};

}
