#pragma once

#include <cstdint>

// The process-wide mark of a dictation in progress: 0 idle, 1 recording, 2 injecting.
// Written only by atomic swaps on the dictation's own path; everyone else reads it with
// one plain atomic load right before the step it guards (an account event, bringing the
// main window forward) and skips that step while it is not idle. Each swap leaves a debug
// record (target parlavo_lib::pipeline::recording_guard), so a dictation's path through the
// guard can be followed in the log.
//
// Beside it, the hold-in-progress flag of the hotkey: set only by the hotkey's press
// handler, cleared on every end of a dictation, so that a release after that end is ignored.
namespace parlavo::core {

enum class RecordingGuardState : std::uint8_t { Idle = 0, Recording = 1, Injecting = 2 };

// Each returns the state it replaced.
RecordingGuardState enter_recording();
RecordingGuardState enter_injecting();
RecordingGuardState exit_to_idle();

RecordingGuardState recording_guard_state();
inline bool dictation_in_progress() { return recording_guard_state() != RecordingGuardState::Idle; }

// Swaps the hotkey's hold flag; returns the value it replaced.
bool set_hotkey_active(bool active);
bool hotkey_active();

}
