#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include <sys/types.h>

#include "core/result.h"
#include "harness/end_to_end_session.h"
#include "stamped_log.h"

// The end-to-end set-up of the tests (harness/end_to_end_session.h) brought to where a user
// dictates: the program signed in through its page, a warm connection open at the speech
// service, and an empty GTK text target in front. Each dictation is timed from outside the
// program: the bench's clock for the keys, the speech service's arrival times for the
// program's messages, the target's own record of when its field changed (one monotonic
// clock for all of them), and the program's log for which way the text went in.
//
// The speech service answers every dictation with the same words; the API corrects the n-th
// dictation to "Dictation n is in. ", so the text that lands tells the dictations apart.
// One thread uses an object.
namespace parlavo::bench {

using SteadyTime = std::chrono::steady_clock::time_point;

struct DictationTimes {
    SteadyTime pressed;      // just before the hotkey went down
    SteadyTime first_audio;  // the program's first audio of the dictation at the speech service
    bool warm = false;       // that audio came on a connection opened before the press
    SteadyTime released;     // just before the hotkey went up
    SteadyTime finalize;     // the finalize message at the speech service
    SteadyTime stream_end;   // the end-of-stream message at the speech service
    SteadyTime landed;       // the target's field changed
    bool pasted = false;     // through the clipboard and Ctrl+V, not through accessibility
    // The poll for a final text that came late, when there was one.
    std::chrono::nanoseconds recovery{0};
    // From the program's log lines, stamped as they appeared (stamped_log.h): the audio kept
    // after the stop began (from the stop's first line until the sender closed the audio,
    // the capture's flush included), and the pauses before the injection (from the
    // activation's result to the injection's start less the overlay's hiding).
    std::chrono::nanoseconds tail{0};
    std::chrono::nanoseconds settles{0};
};

class SignedInProgram {
public:
    // Why this environment cannot run the benchmarks; none when it can.
    static std::optional<std::string> missing_environment();
    // `name` names the program's log file in the build's e2e output folder; `options` are
    // the session's (files of the data folder before the first start).
    static Result<std::unique_ptr<SignedInProgram>> start(std::string const& name, e2e::SessionOptions options = {});

    e2e::EndToEndSession& session() { return *m_session; }
    pid_t pid() { return m_session->program().pid(); }

    // One dictation into the target: the hotkey down, the first audio at the service, the
    // microphone speaks for `speech` and then is quiet long enough for the program to hear the
    // quiet, the hotkey up; returns once the text is in the field and the program's stop has
    // ended. `speech_edge`, when given, is called as the speech begins and as the quiet before
    // the release begins: a measurement of the recording brackets it.
    Result<DictationTimes> dictate(std::chrono::milliseconds speech, std::function<void()> const& speech_edge = {});
    // A new target with an empty field in front, so that the field does not grow without end.
    Result<void> fresh_target();
    // Waits until the speech service holds an idle connection of the program's.
    Result<void> wait_for_warm_connection();

private:
    SignedInProgram() = default;
    // The program's log written since the last call.
    std::vector<StampedLine> new_log();
    Result<std::vector<StampedLine>> wait_for_stop_end();

    std::unique_ptr<e2e::EndToEndSession> m_session;
    std::shared_ptr<std::atomic<std::size_t>> m_corrections = std::make_shared<std::atomic<std::size_t>>(0);
    std::size_t m_dictations = 0;
    std::string m_entry;
    std::unique_ptr<StampedLog> m_log;
};

}
