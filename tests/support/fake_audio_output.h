#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_output.h"

namespace parlavo::testing {

// What one playback sink received, pulled to the end as an output would.
struct FakePlayback {
    std::string thread_name;  // of the thread that waited for the end
    std::vector<float> samples;
    bool released = false;         // the sink was dropped
    bool stream_released = false;  // and the output after it
};

// Sound output that plays nothing: every sample appended to a sink is pulled when the
// sink's end is awaited and kept for the test. Any thread may use it.
class FakeAudioOutput final : public platform::AudioOutput {
public:
    // Set before use: make opening the output, or making a sink on it, fail.
    std::optional<std::string> open_error;
    std::optional<std::string> sink_error;

    platform::OsResult<std::unique_ptr<platform::OutputStream>> open_default_output() override;

    // Blocks until `count` outputs were asked for, or until `count` playbacks have been
    // released, at most `limit`; false when the limit passed.
    bool wait_for_opens(std::size_t count, std::chrono::milliseconds limit);
    bool wait_for_released(std::size_t count, std::chrono::milliseconds limit);
    std::vector<FakePlayback> playbacks() const;

    // Used by the fake's own stream and sink.
    std::size_t add_playback();
    void record_samples(std::size_t playback, std::string thread_name, std::vector<float> samples);
    void mark_released(std::size_t playback);
    void mark_stream_released(std::size_t playback);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_opens = 0;
    std::vector<FakePlayback> m_playbacks;
};

}
