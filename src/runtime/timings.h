#pragma once

#include <chrono>

// Every fixed duration of the program, in one record with its shipped value. Code that waits,
// retries or expires something takes its durations from a Timings passed in by its owner;
// `Timings{}` holds the defaults. Tests keep the defaults and run time-dependent code on a
// ManualClock (runtime/clock.h), or pass shorter values where a real wait is wanted.
//
// Each subsystem adds its durations in its own section below, with a line on what each one
// is for. Keep the names in the form `<what>_<kind>` (refresh_interval, poll_delay...).
namespace parlavo::runtime {

using namespace std::chrono_literals;

struct Timings {
    // --- Account: background token refresh, sign-in poll, back-off ----------------------

    // The background token refresh: one cycle every refresh_interval; more than
    // refresh_time_jump since the previous cycle means the machine slept or stalled.
    std::chrono::seconds refresh_interval = 60s;
    std::chrono::seconds refresh_time_jump = 180s;
    // Refresh when the access token expires within refresh_margin (refresh_margin_after_jump
    // after a time jump); sign out after repeated failures only once it expires within
    // refresh_expiry_margin.
    std::chrono::seconds refresh_margin = 300s;
    std::chrono::seconds refresh_margin_after_jump = 600s;
    std::chrono::seconds refresh_expiry_margin = 60s;
    // Wait after failed attempt k of a cycle: refresh_backoff_base * 2^(k-1), at most
    // refresh_backoff_cap (2, 4, 8, 16 s).
    std::chrono::seconds refresh_backoff_base = 2s;
    std::chrono::seconds refresh_backoff_cap = 60s;

    // Time limit of one request to the hosted authentication service (sign-in, sign-up,
    // recovery, token grants): a service that never answers must not hold a sign-in for ever.
    std::chrono::milliseconds hosted_auth_request_timeout = 30s;
    // How long after the program sent the user to the browser (or to an e-mail link) a
    // returning auth callback is still accepted.
    std::chrono::milliseconds auth_callback_pending_window = 30min;
    // The Google sign-in poll: pause before each request, the most requests made, and the
    // time limit of each.
    std::chrono::milliseconds google_poll_delay = 5s;
    int google_poll_attempts = 60;
    std::chrono::milliseconds google_poll_request_timeout = 10s;

    // --- Speech credential cache --------------------------------------------------------

    // --- Analytics ----------------------------------------------------------------------

    // --- Network monitor ----------------------------------------------------------------
};

}
