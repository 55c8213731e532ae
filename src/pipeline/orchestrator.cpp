/*
 * Keeps the overlay and the microphone's release in step with the dictation's state. A change goes
 * through set_state, which stores it, shows or hides the overlay and then tells the overlay page;
 * reset_to_idle also ends the hold and idles the guard. The microphone is let go by a delayed task
 * whose handle is kept, so that a later call can abort or replace it. Window and event failures
 * are logged or dropped, and the state change stands regardless.
 */
#include "pipeline/orchestrator.h"

#include "audio/volume.h"
#include "audio/warm_capture.h"
#include "core/events.h"
#include "deployment/values.h"
#include "devlog/log.h"
#include "pipeline/detail/log_target.h"
#include "pipeline/detail/overlay_window.h"
#include "pipeline/overlay_position.h"
#include "runtime/spawn.h"
#include "settings/endpoint_rules.h"

namespace parlavo::pipeline {
namespace {

namespace asio = boost::asio;
using detail::log_target;

using detail::overlay_window;

// Aborting the task during the sleep is what keeps the microphone open. The capture is shared by
// value, down into the lambda, so it stays alive for the blocking shutdown whoever else lets go of
// it.
asio::awaitable<void> mic_idle_shutdown(std::shared_ptr<audio::WarmAudioCapture> capture, runtime::Clock& clock,
                                        std::chrono::milliseconds delay, asio::thread_pool::executor_type blocking)
{
    co_await clock.sleep_for(delay);
    PLOG_INFO(log_target, "shutdown — microphone released ({}s idle timer expired)",
              std::chrono::duration_cast<std::chrono::seconds>(delay).count());
    co_await runtime::run_blocking(blocking, [capture] { return capture->shutdown(); });
}

asio::awaitable<void> emit_later(core::EventSink& events, runtime::Clock& clock, std::chrono::milliseconds delay,
                                 std::string window, std::string event, nlohmann::json payload)
{
    co_await clock.sleep_for(delay);
    (void)events.emit_event_to(window, event, payload);
}

}

// Members are set up in the order of their declaration, links first; the phase and the warm
// connection read m_links and would break if declared above it.
PipelineOrchestrator::PipelineOrchestrator(PipelineLinks links)
    : m_links(std::move(links))
    , m_phase(m_links.speech.executor)
    , m_warm_connection(std::make_shared<transcription::WarmConnectionManager>(m_links.speech))
{
}

PipelineOrchestrator::~PipelineOrchestrator() { cancel_mic_release(); }

asio::awaitable<void> PipelineOrchestrator::reset_to_idle()
{
    co_await set_state(PipelineState::Idle);
    // Comes last because a press is refused while the hold is in progress: no new dictation begins
    // before the overlay has been dealt with and its page told.
    m_phase.end_dictation();
}

asio::awaitable<void> PipelineOrchestrator::force_idle_if_stuck()
{
    if (state() != PipelineState::Processing) {
        m_phase.end_hold();
        co_return;
    }
    PLOG_WARN(log_target, "force_idle_if_stuck: was stuck in Processing, resetting to Idle");
    co_await reset_to_idle();
}

asio::awaitable<void> PipelineOrchestrator::set_state(PipelineState next)
{
    m_phase.enter(next);
    auto& windows = m_links.windows;
    // A break leaves only the switch, so the event below is sent even when there is no overlay
    // window or nothing to change on it.
    switch (next) {
    case PipelineState::Recording:
        PLOG_INFO(log_target, "Showing overlay for state Recording");
        if (windows.has_window(overlay_window))
            co_await show_overlay();
        break;
    case PipelineState::Processing:
        if (!windows.has_window(overlay_window))
            break;
        // A visibility that cannot be read counts as hidden: showing twice does no harm.
        if (auto visible = windows.window_is_visible(overlay_window); visible.has_value() && *visible)
            break;
        PLOG_INFO(log_target, "Overlay not visible in Processing state, showing");
        co_await show_overlay();
        break;
    case PipelineState::Idle:
        if (!windows.has_window(overlay_window))
            break;
        if (auto visible = windows.window_is_visible(overlay_window); !visible.has_value() || !*visible)
            break;
        PLOG_INFO(log_target, "Hiding overlay");
        if (auto hidden = windows.window_hide(overlay_window); !hidden.has_value())
            PLOG_ERROR(log_target, "Failed to hide overlay: {}", hidden.error().message);
        break;
    }
    auto const emitted = m_links.events.emit_event_to(overlay_window, "pipeline-state-changed", state_name(next));
    if (!emitted.has_value())
        PLOG_DEBUG(log_target, "Failed to emit pipeline-state-changed: {}", emitted.error().message);
}

asio::awaitable<void> PipelineOrchestrator::show_overlay()
{
    auto& geometry = m_links.geometry;
    auto const position =
        co_await runtime::run_blocking(m_links.blocking, [&geometry] { return overlay_position(geometry); });
    auto& windows = m_links.windows;
    if (auto placed = windows.window_set_position(overlay_window, position); !placed.has_value())
        PLOG_ERROR(log_target, "Failed to set overlay position: {}", placed.error().message);
    if (auto shown = windows.show_window(overlay_window); !shown.has_value())
        PLOG_ERROR(log_target, "Failed to show overlay: {}", shown.error().message);
}

void PipelineOrchestrator::schedule_mic_release()
{
    auto task = mic_idle_shutdown(m_links.capture, m_links.clock, m_links.timings.mic_release_delay, m_links.blocking);
    // The new timer starts before the old one is aborted; afterwards the delay counts from the
    // latest call. With a delay of 30 s, calls at 0 s and 10 s would release the microphone at 40
    // s.
    auto handle = runtime::spawn_with_handle(m_links.speech.executor, std::move(task), "microphone release");
    cancel_mic_release();
    m_pending_mic_shutdown.emplace(std::move(handle));
}

void PipelineOrchestrator::cancel_mic_release()
{
    if (!m_pending_mic_shutdown)
        return;
    m_pending_mic_shutdown->abort();
    m_pending_mic_shutdown.reset();
}

void PipelineOrchestrator::spawn_notice(std::string window, std::string event, nlohmann::json payload)
{
    // The event name is copied, not moved, since the task's name reads it too and the order in
    // which arguments are evaluated is not fixed.
    runtime::spawn(m_links.speech.executor,
                   emit_later(m_links.events, m_links.clock, m_links.timings.notice_delay, std::move(window), event,
                              std::move(payload)),
                   "notice " + event);
}

std::string PipelineOrchestrator::api_base(settings::AppSettings const& settings) const
{
    auto base = settings::effective_api_base_url(settings);
    // An exact comparison: a base that differs by a trailing slash alone counts as the settings'
    // own and is returned as it is.
    if (base == deployment::api_base_url())
        return m_links.default_api_base;
    return base;
}

}
