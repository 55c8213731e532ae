/*
 * Feeds the overlay with input levels, drains the speech session's events and stops a dictation
 * that runs too long, each in a coroutine of its own. The level feed and the event consumer write
 * to one shared SessionCells, each to different members, and hold it by shared pointer. The
 * watchdog touches no cells and acts through the orchestrator. The consumer notifies
 * session_closed on both of its ways out, after its last write to the cells.
 */
#include "pipeline/recording_tasks.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include <boost/asio/this_coro.hpp>

#include "audio/warm_capture.h"
#include "core/events.h"
#include "devlog/log.h"
#include "pipeline/detail/log_target.h"
#include "pipeline/orchestrator.h"
#include "runtime/interval.h"
#include "runtime/spawn.h"
#include "text/words.h"

namespace parlavo::pipeline {
namespace {

namespace asio = boost::asio;
using detail::log_target;
using Event = transcription::TranscriptEvent;

// Above the noise floor, and never negative or not a number.
float above_floor(float level, float floor)
{
    // A level of 0.02 over a floor of 0.005 gives 0.015, and 0.003 over the same floor gives 0.
    // The finite test is needed beside the sign test because a comparison with NaN is false, so
    // NaN would pass the second one.
    auto const value = level - floor;
    if (!std::isfinite(value) || value < 0.0f)
        return 0.0f;
    return value;
}

std::string confidence_text(std::optional<double> confidence)
{
    return confidence ? fmt::format("Some({})", *confidence) : std::string("None");
}

// The gap only selects which cause the log names: 2000 ms still blames the connection, 2001 ms
// blames the audio stream.
void log_dead_session(std::uint64_t gap_ms)
{
    // Audio that carried sound just now means the microphone works and the connection was
    // the part that died.
    if (gap_ms <= 2000) {
        PLOG_ERROR(log_target,
                   "STT session appears dead: no transcription within liveness timeout. Cause: warm STT connection "
                   "was likely stale (audio is alive, {}ms since last non-zero). Ending session.",
                   gap_ms);
    } else {
        PLOG_ERROR(log_target,
                   "STT session appears dead: no transcription within liveness timeout. Cause: audio stream is dead "
                   "({}ms since last non-zero sample — macOS may have suspended the microphone). Ending session.",
                   gap_ms);
    }
}

// One handler per kind of event, each taking its kind by name: a kind added to the
// transcript events does not compile here until it is handled.
template <typename... Handlers> struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
// Clang 16 does not deduce an aggregate's arguments by itself.
template <typename... Handlers> Overloaded(Handlers...) -> Overloaded<Handlers...>;

// Open keeps the consumer receiving, Over ends its loop.
enum class Session { Open, Over };

// Hands one event of the speech session to the cells the stop reads.
Session take_event(Event::Value& value, SessionCells& cells, audio::WarmAudioCapture const& capture)
{
    return std::visit(Overloaded{
                          [](Event::Interim const& interim) {
                              PLOG_DEBUG(log_target, "Interim: {}", interim.text);
                              return Session::Open;
                          },
                          [&cells](Event::Final& final_text) {
                              // The level is asked first so that the words are not counted for a
                              // line nobody would see.
                              if (devlog::enabled(devlog::Level::Info, log_target)) {
                                  PLOG_INFO(log_target, "Final transcript ({} words): {}",
                                            text::count_words(final_text.text), final_text.text);
                              }
                              // Moved only after the log line above has read it. A later final
                              // replaces an earlier one; the texts are not joined.
                              cells.final_text = std::move(final_text.text);
                              return Session::Open;
                          },
                          [&cells](Event::Error const& error) {
                              PLOG_ERROR(log_target, "Transcription error: {}", error.text);
                              // An error does not end the session. The mark stays set while the
                              // loop goes on, so a final text that follows is still kept.
                              cells.had_error = true;
                              return Session::Open;
                          },
                          [](Event::Closed const&) {
                              PLOG_INFO(log_target, "STT session closed");
                              return Session::Over;
                          },
                          [&cells, &capture](Event::LivenessTimeout const&) {
                              // The mark is what tells a session that died from one that closed
                              // normally, since both end the loop in the same way.
                              cells.had_error = true;
                              log_dead_session(capture.ms_since_voice());
                              return Session::Over;
                          },
                          [](Event::Stats const& stats) {
                              auto const& s = stats.stats;
                              PLOG_INFO(
                                  log_target,
                                  "Session quality: {} interims, {} finals, max_interim={} words, promoted={} words, "
                                  "duration={:.1f}s, avg_confidence={}",
                                  s.interims, s.finals, s.max_interim_words, s.promoted_words, s.elapsed_secs,
                                  confidence_text(s.avg_confidence));
                              return Session::Open;
                          },
                      },
                      value);
}

asio::awaitable<void> auto_stop(PipelineOrchestrator& orchestrator,
                                std::function<asio::awaitable<settings::AppSettings>()> current_settings)
{
    // The settings are asked for when the limit is reached, not when the watchdog was created, so
    // the stop works with what is current then.
    auto settings = co_await current_settings();
    auto const stopped = co_await orchestrator.stop_recording(std::move(settings));
    if (!stopped.has_value()) {
        PLOG_ERROR(log_target, "Auto-stop failed: {}", stopped.error());
        // No caller receives this task's outcome, so a failed stop has to be dealt with here.
        co_await orchestrator.force_idle_if_stuck();
    }
}

}

asio::awaitable<void> emit_audio_levels(core::EventSink& events, runtime::Clock& clock, Timings timings,
                                        std::shared_ptr<audio::WarmAudioCapture> capture,
                                        std::shared_ptr<SessionCells> cells)
{
    runtime::Interval every(clock, timings.level_interval);
    std::uint32_t tick = 0;
    for (;;) {
        co_await every.tick();
        // Read once per tick so that rms and peak are measured against the same floor.
        auto const floor = capture->noise_floor();
        auto const rms = above_floor(capture->rms(), floor);
        auto const peak = above_floor(capture->peak(), floor);
        nlohmann::json const payload{{"rms", rms}, {"peak", peak}};
        // A failed send is only logged. The level is still recorded below, so the metrics do not
        // depend on the overlay receiving it.
        if (auto sent = events.emit_event_to("recording-overlay", "audio-level", payload); !sent.has_value())
            PLOG_DEBUG(log_target, "Failed to emit audio-level: {}", sent.error().message);
        // The count starts at 0, so the first level is logged at once; with level_log_every at 50
        // the next ones are ticks 50 and 100. It is a divisor and must not be 0.
        if (tick % timings.level_log_every == 0)
            PLOG_INFO(log_target, "audio-level emitter: rms={:.5f}, peak={:.5f}", rms, peak);
        ++tick;
        // Ticks at or below the noise floor are left out so that pauses do not lower the mean:
        // 0.02, 0 and 0.04 leave two entries with a mean of 0.03.
        if (rms > 0.0f)
            cells->levels.push_back(rms);
    }
}

asio::awaitable<void> consume_transcripts(runtime::Receiver<Event> events, std::shared_ptr<SessionCells> cells,
                                          std::shared_ptr<audio::WarmAudioCapture> capture)
{
    for (;;) {
        auto event = co_await events.receive();
        if (!event) {
            // Every sender is gone: the session is over even though it never said so.
            PLOG_INFO(log_target, "STT event channel ended, treating the session as closed");
            cells->session_closed.notify_one();
            co_return;
        }
        // The cells are written inside take_event, before the notification, so whoever wakes on
        // session_closed finds them up to date. Events queued behind the one that ended the
        // session are not read.
        if (take_event(event->value, *cells, *capture) == Session::Over) {
            cells->session_closed.notify_one();
            co_return;
        }
    }
}

asio::awaitable<void> max_duration_watchdog(PipelineOrchestrator& orchestrator, runtime::Clock& clock,
                                            std::chrono::milliseconds limit,
                                            std::function<asio::awaitable<settings::AppSettings>()> current_settings)
{
    // A stop that comes earlier aborts the task during this sleep, and nothing below runs.
    co_await clock.sleep_for(limit);
    PLOG_WARN(log_target, "Max recording duration reached ({}s), auto-stopping",
              std::chrono::duration_cast<std::chrono::seconds>(limit).count());
    auto executor = co_await asio::this_coro::executor;
    // The spawned coroutine owns its copy of current_settings but holds the orchestrator by
    // reference, so the orchestrator must outlive the stop.
    runtime::spawn(executor, auto_stop(orchestrator, std::move(current_settings)), "automatic stop");
}

}
