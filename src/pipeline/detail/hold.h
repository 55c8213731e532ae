#pragma once

#include <mutex>

// One accepted press of the hotkey, from the press to the release, as far as ordering its
// stop after its start goes. A release that comes while the press's start is still on its
// way to the orchestrator (a quick tap) would otherwise reach the orchestrator first, find
// nothing recording, and leave the start to record until the maximum duration; instead it
// is left on the hold, and the press's task acts on it once the start attempt is over.
//
// Held by the dictation's phase (DictationPhase). Threads: release and supersede are called
// on the UI thread, end_start on the runtime.
namespace parlavo::pipeline::detail {

class Hold {
public:
    // The key went up. True when the start attempt is over and the stop may run now; false
    // when the press's task runs the stop after the start.
    bool release()
    {
        std::lock_guard lock(m_mutex);
        m_release_waiting = !m_start_ended;
        return m_start_ended;
    }

    // A later press was accepted: this hold's dictation is over, and a release still waiting
    // here must not stop the new one.
    void supersede()
    {
        std::lock_guard lock(m_mutex);
        m_superseded = true;
    }

    // The start attempt is over. True when a release waits for it and no later press has
    // been accepted meanwhile.
    bool end_start()
    {
        std::lock_guard lock(m_mutex);
        m_start_ended = true;
        return m_release_waiting && !m_superseded;
    }

private:
    std::mutex m_mutex;
    bool m_start_ended = false;
    bool m_release_waiting = false;
    bool m_superseded = false;
};

}
