/*
 * Turns the raw transcript of a stopped dictation into its final text, saves it, delivers it and
 * reports on it. complete_dictation sets the order: correction with the raw text as fallback, the
 * selected text in front, the usage report in proxy mode, the history entry and correction pair,
 * and last either complete_in_own_app or complete_with_injection, which read their data from a
 * Completion. Saving comes before delivery, so a failed injection does not keep the text out of
 * the history. Correction and save errors are logged and the flow goes on; an injection error is
 * returned to the caller.
 */
#include "pipeline/orchestrator.h"

#include "analytics/analytics.h"
#include "analytics/delivery.h"
#include "core/events.h"
#include "correction/correction_request.h"
#include "correction/dictionary.h"
#include "devlog/log.h"
#include "injection/active_app.h"
#include "injection/run_injection.h"
#include "personalization/correction_pair.h"
#include "personalization/edit_feedback.h"
#include "pipeline/detail/log_target.h"
#include "pipeline/detail/overlay_window.h"
#include "text/words.h"
#include "pipeline/session_metrics.h"
#include "runtime/spawn.h"
#include "settings/history.h"
#include "text/debug_form.h"
#include "transcription/duration_text.h"

namespace parlavo::pipeline {
namespace {

namespace asio = boost::asio;
using detail::log_target;
using std::chrono::steady_clock;
using transcription::duration_text;

using detail::overlay_window;
constexpr std::size_t preview_characters = 50;

// The selected text the dictation continues, then the dictated text, with one space
// between unless either side already has one.
std::string with_selection_in_front(std::optional<std::string> const& selected, std::string final_text)
{
    if (!selected)
        return final_text;
    // Only the plain space counts as a separator: "Hello" and "world" become "Hello world", "Hello
    // " gets no second space, and a selection ending in a newline still gets a space after it.
    bool const joined = final_text.starts_with(' ') || (!selected->empty() && selected->ends_with(' '));
    PLOG_INFO(log_target, "Prepending selected text ({} chars) to result ({} chars)", text::character_count(*selected),
              text::character_count(final_text));
    return *selected + (joined ? "" : " ") + final_text;
}

// The JSON values and the message are taken by value because this runs as a spawned task after its
// caller has moved on; the event sink and the clock are references and must outlive it.
asio::awaitable<void> emit_completion_events(core::EventSink& events, runtime::Clock& clock,
                                             std::chrono::milliseconds delay, nlohmann::json metrics,
                                             nlohmann::json entry, std::optional<std::string> message)
{
    co_await clock.sleep_for(delay);
    (void)events.emit_event_to("main", "session-metrics", metrics);
    (void)events.emit_event_to("main", "dictation-completed", entry);
    // The error goes out after the completion event, so a failed injection is still announced as a
    // completed dictation first.
    if (message)
        (void)events.emit_event_to("main", "dictation-error", *message);
}

// The corrected text with the dictionary applied, or `raw` when correction is off or failed.
asio::awaitable<std::string> corrected_text(ActiveSession const& session, std::string const& raw)
{
    // The raw text is returned unchanged here and in both failure cases, which lets
    // complete_dictation tell by comparison whether a correction took effect.
    if (!session.llm_enabled)
        co_return raw;
    correction::CorrectionRequest request{.api_base = session.api_base,
                                          .access_token = session.access_token,
                                          .system_prompt = session.system_prompt.value_or(std::string()),
                                          .code_aware = session.code_aware};
    auto corrected = co_await correction::request_correction(session.correction_client, std::move(request), raw);
    if (!corrected.has_value()) {
        PLOG_ERROR(log_target, "Correction failed: {}", corrected.error());
        co_return raw;
    }
    // The trimmed form serves only this test, so a reply of nothing but white space counts as
    // empty while any other reply keeps its outer white space.
    if (text::trim_white_space(*corrected).empty()) {
        // Injecting nothing would lose what the user said.
        PLOG_ERROR(log_target, "Correction failed: {}", "the correction came back empty");
        co_return raw;
    }
    // The dictionary is applied to corrected text only. The pointer is dereferenced unchecked, so
    // a session with llm_enabled set must hold a dictionary.
    co_return correction::apply_dictionary(*corrected, *session.dictionary);
}

SessionMetrics metrics_of(ActiveSession const& session, bool corrected, std::uint64_t duration_ms,
                          std::uint32_t word_count)
{
    // A dictation is one segment. With correction on it counts as either corrected or fallback,
    // and fallback includes a reply equal to the raw text; with correction off both are 0.
    SessionMetrics metrics{
        .total_segments = 1,
        .corrected_segments = corrected ? 1u : 0u,
        .fallback_segments = session.llm_enabled && !corrected ? 1u : 0u,
        .avg_rms = mean_level(session.cells->levels),
        .noise_floor_at_start = session.noise_floor_at_start,
        .duration_ms = duration_ms,
        .word_count = word_count,
    };
    PLOG_INFO(log_target,
              "Session metrics: {} segments, {} corrected, {} fallbacks, avg_rms={:.4f}, noise_floor={:.4f}",
              metrics.total_segments, metrics.corrected_segments, metrics.fallback_segments, metrics.avg_rms,
              metrics.noise_floor_at_start);
    return metrics;
}

}

// What a completed dictation tells the main window and the analytics, however it ends.
struct PipelineOrchestrator::Completion {
    std::string text;
    settings::DictationEntry entry;
    SessionMetrics metrics;
    bool corrected = false;
    // Comes from the duration passed to complete_dictation, whereas the entry's duration_ms is
    // measured from the session start to the moment of recording the entry.
    double duration_secs = 0;
};

// The session is taken by value and lives in this coroutine's frame, so the helpers may hold
// references to it while they are awaited. The settings are a reference and must outlive the whole
// run.
asio::awaitable<Result<void>> PipelineOrchestrator::complete_dictation(
    ActiveSession session, std::string raw, std::chrono::nanoseconds duration, steady_clock::time_point stop_start,
    std::optional<runtime::TaskHandle<bool>> activation, settings::AppSettings const& settings)
{
    auto final_text = co_await corrected_text(session, raw);
    // Compared before the move below and before the selection is added, so a selected text in
    // front does not by itself make the dictation count as corrected.
    bool const corrected = final_text != raw;
    auto result_text = with_selection_in_front(session.selected_text, std::move(final_text));
    // The count covers the selected text too: 3 selected and 5 dictated words make 8 in the usage
    // report, the history and the metrics.
    auto const word_count = static_cast<std::uint32_t>(text::count_words(result_text));
    PLOG_INFO(log_target, "Final result ({} words): {}", word_count, result_text);
    PLOG_INFO(log_target, "[DIAG-01] result_text: len={}, preview={:?}", result_text.size(),
              text::first_characters(result_text, preview_characters));
    if (session.proxy_mode) {
        // The cast drops the fraction, so 12.9 seconds are reported as 12.
        auto const seconds =
            std::chrono::duration_cast<std::chrono::seconds>(m_links.clock.monotonic_now() - session.started_at);
        // The correction count follows the setting rather than the outcome, so a dictation that
        // fell back to the raw text still reports 1.
        usage::report_session(m_links.speech.executor, m_links.usage, api_base(settings), settings.access_token,
                              usage::SessionReport{.audio_seconds = static_cast<std::uint32_t>(seconds.count()),
                                                   .correction_count = session.llm_enabled ? 1u : 0u,
                                                   .word_count = word_count});
    }
    // Must run before result_text is moved into the Completion below.
    auto entry = co_await record_dictation(session, raw, result_text, word_count);
    // Dereferencing duration_ms is valid because record_dictation sets it in every entry it
    // returns.
    auto metrics = metrics_of(session, corrected, *entry.duration_ms, word_count);
    PLOG_INFO(log_target, "[DIAG-02] pre-injection: bundle_id={}, text_len={}",
              text::debug_optional(session.target_app), result_text.size());
    Completion done{.text = std::move(result_text),
                    .entry = std::move(entry),
                    .metrics = metrics,
                    .corrected = corrected,
                    .duration_secs = std::chrono::duration<double>(duration).count()};
    // No target application means the dictation was made into this application itself, so nothing
    // is injected and the activation handle is not used.
    if (!session.target_app) {
        co_await complete_in_own_app(done);
        co_return Result<void>{};
    }
    co_return co_await complete_with_injection(session, done, stop_start, std::move(activation));
}

asio::awaitable<settings::DictationEntry> PipelineOrchestrator::record_dictation(ActiveSession const& session,
                                                                                 std::string const& raw,
                                                                                 std::string const& result_text,
                                                                                 std::uint32_t word_count)
{
    auto& clock = m_links.clock;
    auto const now = clock.system_now();
    // The elapsed time uses the monotonic clock, so a change of the system time during a dictation
    // cannot distort it; the id and timestamp need the wall clock.
    auto const elapsed = clock.monotonic_now() - session.started_at;
    settings::DictationEntry entry{
        .id = std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count()),
        .timestamp = analytics::rfc3339_utc(clock.system_now()),
        .text = result_text,
        .raw_text = raw,
        .llm_corrected = session.llm_enabled,
        .word_count = word_count,
        .duration_ms =
            static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()),
        .target_app = session.target_app,
    };
    auto const& app = m_links.app;
    // The job gets its own copy of the entry because the original is returned below. The app
    // handle is captured by reference to m_links, which must stay alive until the job has run.
    auto const saved = co_await runtime::run_blocking(
        m_links.blocking, [&app, entry] { return settings::append_dictation_entry(app, entry); });
    if (!saved.has_value())
        PLOG_ERROR(log_target, "Failed to save dictation history: {}", saved.error());
    // Starts only after the history job has finished, and runs even if that job reported an error.
    if (session.llm_enabled) {
        auto const stored = co_await runtime::run_blocking(m_links.blocking, [&app, raw, result_text] {
            return personalization::store_correction_pair(app, raw, result_text);
        });
        if (!stored.has_value())
            PLOG_DEBUG(log_target, "Failed to store correction pair: {}", stored.error());
    }
    co_return entry;
}

asio::awaitable<void> PipelineOrchestrator::complete_in_own_app(Completion const& done)
{
    PLOG_INFO(log_target, "stop_recording: target is own app, skipping injection");
    if (m_links.windows.has_window(overlay_window))
        (void)m_links.windows.window_hide(overlay_window);
    // The reset is awaited before the events go out, the same order as on the injection path, but
    // here the events follow at once without a delay.
    co_await reset_to_idle();
    (void)m_links.events.emit_event_to("main", "session-metrics", done.metrics.to_json_value());
    (void)m_links.events.emit_event_to("main", "dictation-completed", done.entry.to_json_value());
    // "self" takes the place of the application name, since the session has no target on this
    // path.
    analytics::track("recording_completed", {{"corrected", done.corrected},
                                             {"duration_secs", done.duration_secs},
                                             {"target_app", "self"},
                                             {"word_count", done.metrics.word_count}});
}

asio::awaitable<Result<void>> PipelineOrchestrator::complete_with_injection(
    ActiveSession const& session, Completion const& done, steady_clock::time_point stop_start,
    std::optional<runtime::TaskHandle<bool>> activation)
{
    auto& clock = m_links.clock;
    // Valid without a check because complete_dictation comes here only when the session has a
    // target application.
    auto const target = *session.target_app;
    auto injected = co_await inject(done.text, target, stop_start, std::move(activation));
    // Placed before the result is examined, so the pipeline is reset after a reported injection
    // failure as well.
    co_await reset_to_idle();

    // Stays empty on success, and emit_completion_events sends "dictation-error" only when it is
    // set.
    std::optional<std::string> message;
    if (!injected.has_value()) {
        PLOG_ERROR(log_target, "Text injection failed: {}", injected.error());
        analytics::track("recording_error",
                         {{"duration_secs", done.duration_secs}, {"error_type", "injection_failed"}});
        message = fmt::format("Injection failed: {}", injected.error().to_string());
    } else {
        PLOG_INFO(log_target, "stop_recording: completed in {}", duration_text(clock.monotonic_now() - stop_start));
    }
    // Spawned rather than awaited, so the stop does not wait out the events delay. The JSON is
    // built now because done belongs to the caller's frame and may be gone when the task wakes.
    runtime::spawn(m_links.speech.executor,
                   emit_completion_events(m_links.events, clock, m_links.timings.completion_events_delay,
                                          done.metrics.to_json_value(), done.entry.to_json_value(), std::move(message)),
                   "completion events");
    // Tracked on both outcomes: a failed injection produces "recording_error" and then this event
    // too.
    analytics::track("recording_completed", {{"corrected", done.corrected},
                                             {"duration_secs", done.duration_secs},
                                             {"target_app", target},
                                             {"word_count", done.metrics.word_count}});
    // Without a successful injection there is no text in the field to compare, and without
    // correction nothing to learn about it. The task gets its own copy of the text, and its
    // timings keep their defaults, a delay of 5 seconds.
    if (injected.has_value() && session.llm_enabled)
        runtime::spawn(m_links.speech.executor,
                       personalization::edit_feedback({.app = m_links.app,
                                                       .accessibility = m_links.accessibility,
                                                       .blocking = m_links.blocking,
                                                       .clock = clock},
                                                      done.text),
                       "edit feedback");
    // An injection error reaches the caller even though the entry is already recorded and the
    // events are on their way.
    co_return injected;
}

}
