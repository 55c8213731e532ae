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

    // How long a fetched speech credential is handed out from memory; the lifetime the
    // backend reports plays no part.
    std::chrono::milliseconds credential_cache_window = 3000s;
    // Pause before the one retry of a failed credential fetch.
    std::chrono::milliseconds credential_retry_delay = 2s;
    // Time limit of one credential request (the cache's client, built once).
    std::chrono::milliseconds credential_request_timeout = 10s;

    // --- Settings synchronisation and usage reports -------------------------------------

    // Time limit of one settings push or pull.
    std::chrono::milliseconds settings_sync_request_timeout = 10s;
    // Time limit of one usage report request, and the pause before its one retry.
    std::chrono::milliseconds usage_report_request_timeout = 10s;
    std::chrono::milliseconds usage_report_retry_delay = 2s;

    // --- Analytics ----------------------------------------------------------------------

    // Pause before each periodic flush of the queued events (the first one included).
    std::chrono::milliseconds analytics_flush_interval = 30s;
    // An analytics session ends after this long without an event or an identify call; the
    // next one starts a new session.
    std::chrono::seconds analytics_session_idle_timeout = 1800s;

    // --- Speech session and the pre-warmed speech connection ---------------------------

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

    // --- Network monitor ----------------------------------------------------------------

    // Pause before each health check of the API host (the first one included), and the
    // time limit of the check.
    std::chrono::milliseconds network_check_interval = 10s;
    std::chrono::milliseconds network_check_timeout = 5s;
};

}
