#include "core/recording_guard.h"

#include <atomic>

namespace parlavo::core {
namespace {

std::atomic<std::uint8_t> g_state{0};

RecordingGuardState swap_to(RecordingGuardState next)
{
    return static_cast<RecordingGuardState>(g_state.exchange(static_cast<std::uint8_t>(next)));
}

}

RecordingGuardState enter_recording() { return swap_to(RecordingGuardState::Recording); }

RecordingGuardState enter_injecting() { return swap_to(RecordingGuardState::Injecting); }

RecordingGuardState exit_to_idle() { return swap_to(RecordingGuardState::Idle); }

RecordingGuardState recording_guard_state()
{
    return static_cast<RecordingGuardState>(g_state.load());
}

}
