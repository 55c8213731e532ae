#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/http_client.h"
#include "runtime/notify.h"
#include "runtime/task_handle.h"
#include "settings/records.h"
#include "transcription/session_state.h"

// The record of the dictation in progress: what its start fixed for the stop (where to
// send the correction, which application gets the text, what was selected), the handles of
// the tasks that run while it records, and the cells through which those tasks hand their
// results to the stop.
//
// The start stores one in the orchestrator's session slot as its last step; the stop takes
// it out and owns it to the end. Everything here is used on the runtime thread only, so
// the cells need no locks: the recording-time tasks and the stop never run at once.
namespace parlavo::pipeline {

// A task that ends with the record holding it: a record dropped on any path (a stop cut
// short by the processing limit, a replaced record) leaves no level feed or watchdog behind.
class OwnedTask {
public:
    OwnedTask() = default;
    explicit OwnedTask(runtime::TaskHandle<void> handle)
        : m_handle(std::move(handle))
    {
    }
    OwnedTask(OwnedTask&&) noexcept = default;
    OwnedTask& operator=(OwnedTask&& other) noexcept
    {
        abort();
        m_handle = std::move(other.m_handle);
        return *this;
    }
    ~OwnedTask() { abort(); }

    void abort() { m_handle.abort(); }

private:
    runtime::TaskHandle<void> m_handle;
};

// What the recording-time tasks share with the stop.
struct SessionCells {
    // The latest final transcript of the speech session.
    std::optional<std::string> final_text;
    // An error event or a dead session was seen; never cleared.
    bool had_error = false;
    // Signalled once when the speech session has ended; the permit waits for the stop.
    runtime::Notify session_closed;
    // RMS values above the noise floor, one per level tick that had any.
    std::vector<float> levels;
};

struct ActiveSession {
    std::string api_base;
    std::string access_token;
    std::optional<std::string> target_app;
    std::optional<std::string> system_prompt;
    std::optional<std::string> selected_text;
    std::chrono::steady_clock::time_point started_at;
    // Sending on it, or dropping it, ends the audio stream and with it the session.
    std::optional<transcription::SessionStopSender> stt_stop;
    std::shared_ptr<SessionCells> cells;
    OwnedTask level_task;
    OwnedTask max_duration_task;
    net::HttpClient correction_client;
    std::shared_ptr<std::vector<settings::DictionaryEntry> const> dictionary;
    float noise_floor_at_start = 0.0f;
    bool llm_enabled = false;
    bool proxy_mode = false;
    bool code_aware = false;
};

}
