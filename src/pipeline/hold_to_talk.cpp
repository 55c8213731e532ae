#include "pipeline/orchestrator.h"

#include "devlog/log.h"
#include "runtime/spawn.h"

namespace parlavo::pipeline {
namespace {

namespace asio = boost::asio;

// The key's records carry the program's root target, as the hotkey's own do.
constexpr std::string_view hold_target = "parlavo_lib";

}

void PipelineOrchestrator::press(std::optional<std::string> target, HoldAccount account)
{
    auto hold = m_phase.begin_hold();
    if (!hold)
        return;
    runtime::spawn(m_links.speech.executor, run_press(std::move(target), std::move(hold), std::move(account)),
                   "hotkey pressed");
}

void PipelineOrchestrator::release(HoldAccount account)
{
    // A release that comes while its press's start is still on its way (a quick tap) would
    // find nothing recording; it is left on the hold, and the press's task stops after the start.
    auto const& hold = m_phase.current_hold();
    if (!hold || hold->release())
        runtime::spawn(m_links.speech.executor, run_release(std::move(account)), "hotkey released");
}

asio::awaitable<void> PipelineOrchestrator::run_press(std::optional<std::string> target,
                                                      std::shared_ptr<detail::Hold> hold, HoldAccount account)
{
    if (!co_await account.signed_in()) {
        PLOG_WARN(hold_target, "Hotkey pressed but not authenticated, ignoring");
        m_phase.end_hold();
        m_phase.release_guard();
    } else {
        auto settings = co_await account.settings();
        auto const started = co_await start_recording(std::move(settings), std::move(target));
        if (!started.has_value()) {
            PLOG_ERROR(hold_target, "Failed to start recording: {}", started.error());
            m_phase.end_hold();
        }
    }
    // Read before the hold is asked: a later press sets the flag only after it has superseded
    // this hold, so a set flag seen here with the hold still current is this hold's own.
    bool const still_holding = m_phase.holding();
    if (!hold->end_start())
        co_return;
    if (!still_holding) {
        PLOG_DEBUG(hold_target, "Hotkey released but not active, ignoring");
        co_return;
    }
    PLOG_DEBUG(hold_target, "Hotkey was released during the start; stopping now");
    co_await run_release(std::move(account));
}

asio::awaitable<void> PipelineOrchestrator::run_release(HoldAccount account)
{
    auto settings = co_await account.settings();
    auto const stopped = co_await stop_recording(std::move(settings));
    if (!stopped.has_value()) {
        PLOG_ERROR(hold_target, "Failed to stop recording: {}", stopped.error());
        co_await force_idle_if_stuck();
    }
}

}
