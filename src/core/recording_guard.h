#pragma once

#include <cstdint>

// The process-wide mark of a dictation in progress: 0 idle, 1 recording, 2 injecting.
// Written only by atomic swaps of the dictation's phase (pipeline/dictation_phase.h), whose
// view it is; everyone else reads it with
// one plain atomic load right before the step it guards (an account event, bringing the
// main window forward) and skips that step while it is not idle. Each swap leaves a debug
// record (target parlavo_lib::pipeline::recording_guard), so a dictation's path through the
// guard can be followed in the log.
namespace parlavo::core {

enum class RecordingGuardState : std::uint8_t { Idle = 0, Recording = 1, Injecting = 2 };

// Each returns the state it replaced.
RecordingGuardState enter_recording();
RecordingGuardState enter_injecting();
RecordingGuardState exit_to_idle();

RecordingGuardState recording_guard_state();
inline bool dictation_in_progress() { return recording_guard_state() != RecordingGuardState::Idle; }

}
