#pragma once

#include <atomic>
#include <memory>
#include <utility>

#include <boost/asio/any_io_executor.hpp>

#include "pipeline/detail/hold.h"
#include "pipeline/pipeline_state.h"

// Where the one dictation stands, and the only writer of it: the pipeline's state (what the
// overlay shows), whether a hold of the hotkey is in progress (a press was accepted and its
// dictation has not ended), and the order of the latest hold's release after its start. The
// process-wide recording guard (core/recording_guard.h) is written here only, as the view of
// this phase that other subsystems read with one atomic load.
//
// The orchestrator owns one and moves it; the hotkey only forwards its key events to the
// orchestrator. Threads: begin_hold and current_hold on the UI thread, where key events are
// handled; the other changes on the runtime; state and holding from any thread. A phase
// given the runtime's executor checks that (runtime/executor_check.h).
namespace parlavo::pipeline {

class DictationPhase {
public:
    DictationPhase() = default;
    explicit DictationPhase(boost::asio::any_io_executor runtime)
        : m_runtime(std::move(runtime))
    {
    }
    DictationPhase(DictationPhase const&) = delete;
    DictationPhase& operator=(DictationPhase const&) = delete;

    // A press of the hotkey: none while a hold is in progress; otherwise the new hold, which
    // supersedes the one before, with the guard recording.
    std::shared_ptr<detail::Hold> begin_hold();
    // The hold of the latest accepted press, for its release; none before the first press.
    std::shared_ptr<detail::Hold> const& current_hold() const { return m_current_hold; }
    bool holding() const { return m_holding.load(); }
    // The hold is over while the guard stays as it is: a start that failed before the
    // pipeline changed, a stop that failed, a press nobody was signed in for.
    void end_hold();

    PipelineState state() const { return m_state.load(); }
    void enter(PipelineState state);
    // The text is about to go into the target.
    void enter_injecting();
    // The guard idle while the hold is left to its caller: a start refused after the press
    // set the guard, with nothing running that would end it.
    void release_guard();
    // Every way a dictation ends, after the state went back to Idle: the guard idle and the
    // hold over, so that a release after the end is ignored.
    void end_dictation();

private:
    boost::asio::any_io_executor m_runtime;
    std::atomic<PipelineState> m_state{PipelineState::Idle};
    std::atomic<bool> m_holding{false};
    std::shared_ptr<detail::Hold> m_current_hold;
};

}
