#pragma once

#include <chrono>
#include <cstdint>

// The fixed durations of a dictation, with their shipped values. The program passes
// `Timings{}`; tests pass shorter values where they run in real time, or keep these and
// move a ManualClock (runtime/clock.h).
namespace parlavo::pipeline {

using namespace std::chrono_literals;

struct Timings {
    // A start or a stop waits this long for the other to finish before it gives up.
    std::chrono::milliseconds operation_lock_limit = 10s;
    // Everything after the key release, correction and injection included.
    std::chrono::milliseconds processing_limit = 30s;
    // A dictation held this long is stopped as if the key had been released.
    std::chrono::milliseconds max_recording = 300s;
    // A new start waits at most this long for the injection of an earlier dictation that
    // outlived its stop, so that two injections never share the clipboard.
    std::chrono::milliseconds injection_idle_wait = 3s;
    // Notices to the main window wait until the overlay has been hidden.
    std::chrono::milliseconds notice_delay = 300ms;
    // The main window hears of a completed dictation once the text has landed.
    std::chrono::milliseconds completion_events_delay = 600ms;
    // The microphone stays open this long after a dictation for the next one.
    std::chrono::milliseconds mic_release_delay = 30s;
    // A recording shorter than this is logged as very short: its transcription may be empty.
    std::chrono::milliseconds very_short_recording = 300ms;

    // The overlay's level feed, and every how many ticks it writes a log line.
    std::chrono::milliseconds level_interval = 16ms;
    std::uint32_t level_log_every = 180;

    // After the release: a fixed tail of audio, then quiet polls until the input is quiet
    // for `tail_quiet_polls` polls in a row or `tail_window` has passed.
    std::chrono::milliseconds tail_settle = 200ms;
    std::chrono::milliseconds tail_window = 250ms;
    std::chrono::milliseconds tail_poll = 25ms;
    std::uint32_t tail_quiet_polls = 3;
    std::uint64_t flush_timeout_ms = 100;
    // The speech service's last words: the wait for the session to close, then a poll for
    // a final text that comes late.
    std::chrono::milliseconds session_close_wait = 10s;
    std::chrono::milliseconds recovery_poll_limit = 3s;
    std::chrono::milliseconds recovery_poll_interval = 100ms;
    // How long the overlay shows its error state before it is hidden.
    std::chrono::milliseconds error_flash_hold = 500ms;

    // Opening the speech session: the focused field's text is not worth a longer wait, and
    // a new connection gets this long.
    std::chrono::milliseconds field_context_limit = 200ms;
    std::chrono::milliseconds cold_connect_limit = 8s;

    // Pauses around an injection: after the early re-activation, after the focus check,
    // after hiding the overlay.
    std::chrono::milliseconds activation_settle = 10ms;
    std::chrono::milliseconds focus_settle = 50ms;
    std::chrono::milliseconds overlay_hide_settle = 10ms;
};

}
