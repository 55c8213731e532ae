#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "pipeline/active_session.h"
#include "pipeline/timings.h"
#include "runtime/awaitable.h"
#include "runtime/channel.h"
#include "runtime/clock.h"
#include "settings/app_settings.h"
#include "transcription/transcript_event.h"

namespace parlavo::audio {
class WarmAudioCapture;
}

namespace parlavo::core {
class EventSink;
}

// The tasks that run beside the speech session while a dictation records. The start spawns
// them on the runtime's executor; the stop aborts the level feed and the watchdog and
// waits for the transcript consumer to see the session close.
namespace parlavo::pipeline {

class PipelineOrchestrator;

// Every `level_interval`: the input level above the noise floor to the overlay as
// "audio-level" {"rms", "peak"}, and each non-zero level into the session's list for the
// metrics. Ends only when aborted.
runtime::asio::awaitable<void> emit_audio_levels(core::EventSink& events, runtime::Clock& clock, Timings timings,
                                                 std::shared_ptr<audio::WarmAudioCapture> capture,
                                                 std::shared_ptr<SessionCells> cells);

// Turns the speech session's events into the session's cells: the latest final text, the
// error mark, and the signal that the session has ended, which is also given when the
// session's event channel ends without a word, so the stop never waits for a close that
// cannot come.
runtime::asio::awaitable<void> consume_transcripts(runtime::Receiver<transcription::TranscriptEvent> events,
                                                   std::shared_ptr<SessionCells> cells,
                                                   std::shared_ptr<audio::WarmAudioCapture> capture);

// Stops a dictation held for `limit` as if the key had been released. The stop runs as a
// task of its own: it aborts this watchdog, which must not take the stop down with it.
runtime::asio::awaitable<void> max_duration_watchdog(
    PipelineOrchestrator& orchestrator, runtime::Clock& clock, std::chrono::milliseconds limit,
    std::function<runtime::asio::awaitable<settings::AppSettings>()> current_settings);

}
