#include "pipeline/dictation_phase.h"

#include "core/recording_guard.h"
#include "runtime/executor_check.h"
#include "runtime/thread_check.h"

namespace parlavo::pipeline {

std::shared_ptr<detail::Hold> DictationPhase::begin_hold()
{
    PARLAVO_ASSERT_OFF_RUNTIME();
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

void DictationPhase::end_hold()
{
    PARLAVO_ASSERT_IN_EXECUTOR(m_runtime);
    m_holding.store(false);
}

void DictationPhase::enter(PipelineState state)
{
    PARLAVO_ASSERT_IN_EXECUTOR(m_runtime);
    m_state.store(state);
}

void DictationPhase::enter_injecting()
{
    PARLAVO_ASSERT_IN_EXECUTOR(m_runtime);
    core::enter_injecting();
}

void DictationPhase::release_guard()
{
    PARLAVO_ASSERT_IN_EXECUTOR(m_runtime);
    core::exit_to_idle();
}

void DictationPhase::end_dictation()
{
    PARLAVO_ASSERT_IN_EXECUTOR(m_runtime);
    core::exit_to_idle();
    m_holding.store(false);
}

}
