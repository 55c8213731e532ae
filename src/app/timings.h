#pragma once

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
    auth::Timings auth;
    analytics::Timings analytics;
    network::Timings network;
    usage::Timings usage;
    transcription::Timings transcription;
    pipeline::Timings pipeline;
    injection::Timings injection;
};

}
