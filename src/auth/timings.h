#pragma once

#include <chrono>

// The fixed durations of the account (token refresh, sign-in, the speech credential cache),
// with their shipped values. The owner of each object passes them in; `Timings{}` holds the
// defaults. Tests keep the defaults and run time-dependent code on a ManualClock
// (runtime/clock.h), or pass shorter values where a real wait is wanted. The program's
// assembly gathers every module's Timings in one place.
namespace parlavo::auth {

using namespace std::chrono_literals;

struct Timings {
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

    // How long a fetched speech credential is handed out from memory; the lifetime the
    // backend reports plays no part.
    std::chrono::milliseconds credential_cache_window = 3000s;
    // Pause before the one retry of a failed credential fetch.
    std::chrono::milliseconds credential_retry_delay = 2s;
    // Time limit of one credential request (the cache's client, built once).
    std::chrono::milliseconds credential_request_timeout = 10s;
};

}
