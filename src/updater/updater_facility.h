#pragma once

#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "shell/app_configuration.h"
#include "shell/shell.h"
#include "updater/updater.h"

// Serves the updater facility's commands to the pages:
//
//   "plugin:updater|check"                 {}                       -> null, or {"rid", "currentVersion",
//                                                                      "version", "date", "body"}
//   "plugin:updater|download"              {"rid", "onEvent"?}      -> null once downloaded and verified
//   "plugin:updater|install"               {"rid"}                  -> rejected on Linux
//   "plugin:updater|download_and_install"  {"rid", "onEvent"?}      -> downloads, verifies, then as install
//   "plugin:resources|close"               {"rid"}                  -> null; forgets the update
//
// "date" and "body" (the release notes) are null when the manifest has none. Progress of a
// download goes to the calling window as described in download_progress.h. A failure
// rejects the call with its text.
//
// The shell keeps no resource table of its own, so the update resources live here and the
// resource facility's close command is registered with them.
//
// Called once before the shell runs. The handlers run on the UI thread and hand the work to
// `runtime`, where the updater lives; they answer from there.
namespace parlavo::updater {

void register_updater_facility(shell::Shell& shell, shell::UpdaterSettings settings, std::string running_version,
                               boost::asio::any_io_executor runtime, UpdaterOptions options = {});

}
