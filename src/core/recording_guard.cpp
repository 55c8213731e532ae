/*
 * Keeps the dictation's phase in one process-wide atomic: the enter and exit functions swap a new
 * phase in and hand back the one they replaced, while readers just load it. No transition is
 * refused here, so the order of phases is up to the callers.
 */
#include "core/recording_guard.h"

#include <atomic>

#include "devlog/log.h"

namespace parlavo::core {
namespace {

constexpr std::string_view recording_guard_log_target = "parlavo_lib::pipeline::recording_guard";

std::atomic<std::uint8_t> g_state{0};

RecordingGuardState swap_to(RecordingGuardState next)
{
    // One exchange rather than a load and a store, so another thread's switch cannot slip in
    // between unnoticed.
    return static_cast<RecordingGuardState>(g_state.exchange(static_cast<std::uint8_t>(next)));
}

}

RecordingGuardState enter_recording()
{
    auto const previous = swap_to(RecordingGuardState::Recording);
    PLOG_DEBUG(recording_guard_log_target, "recording_guard: enter_recording");
    return previous;
}

RecordingGuardState enter_injecting()
{
    auto const previous = swap_to(RecordingGuardState::Injecting);
    PLOG_DEBUG(recording_guard_log_target, "recording_guard: enter_injecting");
    return previous;
}

RecordingGuardState exit_to_idle()
{
    auto const previous = swap_to(RecordingGuardState::Idle);
    PLOG_DEBUG(recording_guard_log_target, "recording_guard: exit_to_idle");
    return previous;
}

RecordingGuardState recording_guard_state() { return static_cast<RecordingGuardState>(g_state.load()); }

}
