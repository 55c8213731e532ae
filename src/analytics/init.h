#pragma once

#include <boost/asio/any_io_executor.hpp>

#include "analytics/delivery.h"
#include "analytics/timings.h"
#include "core/app_handle.h"
#include "runtime/clock.h"

namespace parlavo::analytics {

// Builds the analytics state from the store, the settings and the system (blocking), installs
// it for the rest of the process and starts the periodic flush on `executor`. Called once, by
// start-up; a later call changes nothing. `clock` outlives the process's tasks.
void init(core::AppHandle const& app, boost::asio::any_io_executor executor,
          runtime::Clock& clock = runtime::real_clock(), analytics::Timings const& timings = {},
          CaptureService capture = CaptureService::deployed());

// Deletes the installed tracker, so that a test can run init again. Only for a test that has
// stopped every thread that tracks (its runtime included); tasks that are still queued keep
// the tracker's state alive on their own.
void uninstall_for_testing();

}
