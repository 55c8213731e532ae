/*
 * Puts a finished dictation's text into the application it was meant for. One coroutine collects
 * the outcome of an activation started earlier, checks which application is in front, hides the
 * overlay and hands the text to the injector thread. Pauses from the timings stand between these
 * steps, so that each window change can take effect before the next step relies on it. Only a
 * failed injection makes the result an error; trouble with focus or the overlay is logged and
 * passed over.
 */
#include "pipeline/orchestrator.h"

#include "core/events.h"
#include "devlog/log.h"
#include "injection/active_app.h"
#include "injection/run_injection.h"
#include "pipeline/detail/blocking.h"
#include "pipeline/detail/log_target.h"
#include "pipeline/detail/overlay_window.h"
#include "transcription/duration_text.h"

namespace parlavo::pipeline {
namespace {

namespace asio = boost::asio;
using detail::log_target;
using transcription::duration_text;

using detail::overlay_window;

}

asio::awaitable<bool> PipelineOrchestrator::reactivate_target()
{
    auto& active_app = m_links.active_app;
    co_return co_await detail::blocking_or(
        m_links.blocking, [&active_app] { return active_app.reactivate_target_window(); }, false);
}

asio::awaitable<Result<void>> PipelineOrchestrator::inject(std::string text, std::string target,
                                                           std::chrono::steady_clock::time_point stop_start,
                                                           std::optional<runtime::TaskHandle<bool>> activation)
{
    auto& clock = m_links.clock;
    auto const& timings = m_links.timings;
    bool activated = false;
    // No activation task and one whose join gives no value both leave this false. It goes to the
    // log only: the check of the front application below decides what happens next.
    if (activation) {
        auto joined = co_await activation->join();
        activated = joined.has_value() && *joined;
    }
    PLOG_INFO(log_target, "[DIAG-04] activation_handle result: {}", activated);
    co_await clock.sleep_for(timings.activation_settle);

    auto& active_app = m_links.active_app;
    auto const front = co_await detail::blocking_or(
        m_links.blocking, [&active_app] { return active_app.get_frontmost_app(injection::TargetCapture::DoNotRecord); },
        std::optional<std::string>());
    // An unknown front application is an empty optional, which never equals a string, so it leads
    // to a re-activation just as a different application does.
    bool const confirmed = front == target;
    if (!confirmed) {
        PLOG_WARN(log_target, "stop_recording: target app lost focus, re-activating");
        if (!co_await reactivate_target())
            PLOG_WARN(log_target, "stop_recording: target app activation NOT confirmed, proceeding anyway");
    }
    co_await clock.sleep_for(timings.focus_settle);

    auto const elapsed = [&] { return duration_text(clock.monotonic_now() - stop_start); };
    PLOG_INFO(log_target, "stop_recording: injecting text at {}", elapsed());
    PLOG_INFO(log_target, "[DIAG-07] pre-injection: text_len={}, bundle_id={:?}, elapsed={}", text.size(), target,
              elapsed());
    if (!m_links.windows.has_window(overlay_window)) {
        PLOG_WARN(log_target, "[DIAG-03] overlay window not found for hide");
    } else if (auto hidden = m_links.windows.window_hide(overlay_window); hidden.has_value()) {
        PLOG_INFO(log_target, "[DIAG-03] overlay.hide() succeeded");
    } else {
        PLOG_WARN(log_target, "[DIAG-03] overlay.hide() FAILED: {}", hidden.error().message);
    }
    co_await clock.sleep_for(timings.overlay_hide_settle);

    // Text and target are passed without a move because the retry below needs both again.
    auto injected = co_await injection::run_injection(m_links.injector_thread, m_links.injector, text, target);
    if (injected.has_value())
        co_return injected;
    PLOG_WARN(log_target, "stop_recording: first injection failed, retrying after re-activation");
    if (!co_await reactivate_target()) {
        PLOG_WARN(log_target, "stop_recording: retry activation failed, giving up");
        // The caller gets the first injection's error, not word of the failed activation.
        co_return injected;
    }
    co_return co_await injection::run_injection(m_links.injector_thread, m_links.injector, std::move(text),
                                                std::move(target));
}

}
