#pragma once

#include <chrono>

#include "analytics/timings.h"
#include "auth/timings.h"
#include "injection/timings.h"
#include "network/timings.h"
#include "pipeline/timings.h"
#include "transcription/timings.h"
#include "usage/timings.h"

// Every fixed duration of the running program in one record, gathered from the modules that
// own them; the program runs with the defaults, tests with shorter values.
namespace parlavo::app {

struct Timings {
    // How long start-up waits for the main page's "frontend-ready" before it shows the main
    // window anyway: a page held back (a font host that does not answer, a failing script)
    // must not leave the program without a window.
    std::chrono::milliseconds frontend_ready_limit{5000};
    auth::Timings auth;
    analytics::Timings analytics;
    network::Timings network;
    usage::Timings usage;
    transcription::Timings transcription;
    pipeline::Timings pipeline;
    injection::Timings injection;
};

}
