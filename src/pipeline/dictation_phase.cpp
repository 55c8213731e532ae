#include "pipeline/dictation_phase.h"

#include "core/recording_guard.h"

namespace parlavo::pipeline {

std::shared_ptr<detail::Hold> DictationPhase::begin_hold()
{
    // Only this thread starts a hold, so the flag cannot be set between the check and the store.
    if (m_holding.load())
        return nullptr;
    // Superseded before the flag is set: a start that then sees the flag set while its hold is
    // still current knows the flag is its own.
    if (m_current_hold)
        m_current_hold->supersede();
    m_current_hold = std::make_shared<detail::Hold>();
    m_holding.store(true);
    core::enter_recording();
    return m_current_hold;
}

void DictationPhase::enter_injecting() { core::enter_injecting(); }

void DictationPhase::release_guard() { core::exit_to_idle(); }

void DictationPhase::end_dictation()
{
    core::exit_to_idle();
    m_holding.store(false);
}

}
