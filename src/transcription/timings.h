#pragma once

#include <chrono>

// The fixed durations of the speech session and the pre-warmed speech connection, with their
// shipped values. The owner of each object passes them in; `Timings{}` holds the defaults.
// Tests keep the defaults and run time-dependent code on a ManualClock (runtime/clock.h), or
// pass shorter values where a real wait is wanted. The program's assembly gathers every
// module's Timings in one place.
namespace parlavo::transcription {

using namespace std::chrono_literals;

struct Timings {
    // The audio sender sends what the capture produced once per speech_send_interval, as
    // one message, and logs its figures at most once per speech_stats_interval.
    std::chrono::milliseconds speech_send_interval = 20ms;
    std::chrono::milliseconds speech_stats_interval = 5s;
    // After the finalize message the sender waits for the service's last words: until the
    // service has been quiet for finalize_idle_limit, at most finalize_total_limit, looking
    // every finalize_check_interval.
    std::chrono::milliseconds finalize_idle_limit = 800ms;
    std::chrono::milliseconds finalize_total_limit = 5000ms;
    std::chrono::milliseconds finalize_check_interval = 20ms;
    // A session without any transcript this long after it started is taken for dead.
    std::chrono::milliseconds transcript_liveness_timeout = 5s;
    // The idle warm connection: a keep-alive Ping every warm_keepalive_interval, replaced
    // once older than warm_max_idle_age; handed to a dictation only while at most
    // warm_handover_max_age old.
    std::chrono::milliseconds warm_keepalive_interval = 30s;
    std::chrono::milliseconds warm_max_idle_age = 120s;
    std::chrono::milliseconds warm_handover_max_age = 60s;
    // The hand-over: how long to wait for the warm task to give the connection back, and
    // for the answer to the check Ping.
    std::chrono::milliseconds warm_handback_wait = 2s;
    std::chrono::milliseconds warm_pong_timeout = 2s;
    // Pause before the next warm connection attempt: doubles from warm_backoff_initial up
    // to warm_backoff_max after each failure; each attempt gives up after
    // warm_connect_timeout.
    std::chrono::milliseconds warm_backoff_initial = 2s;
    std::chrono::milliseconds warm_backoff_max = 30s;
    std::chrono::milliseconds warm_connect_timeout = 10s;
    // How long the warm task waits for its reader of the idle connection to give it back.
    std::chrono::milliseconds warm_drain_join_timeout = 1s;
};

}
