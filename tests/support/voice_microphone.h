#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "platform/os_result.h"

// A microphone that speaks, on the test environment's private sound server: a source of its
// own, fed through a pipe and made the default input while the object lives. A thread of the
// object writes the sound in real time, 10 ms at a time: faint room noise, and speech-like
// sound whenever told to speak, voiced syllables (a voice of about 140 Hz with its
// harmonics, four syllables a second) with short gaps between them. Nothing is queued ahead,
// so what is spoken reaches the microphone at once, and silence after it is silence, as when
// a person stops talking. It can also say a recording: a real voice, such as a sentence that
// espeak-ng spoke (spoken_sentence.h).
//
// Any thread may call speak and say.
namespace parlavo::testing {

class VoiceMicrophone {
public:
    static constexpr std::uint32_t rate = 48000;
    // Full scale 1.0.
    static constexpr float room_noise_rms = 0.003f;

    static platform::OsResult<std::unique_ptr<VoiceMicrophone>> plug_in();
    // Stops the sound, gives the default input back and removes the source.
    ~VoiceMicrophone();
    VoiceMicrophone(VoiceMicrophone const&) = delete;
    VoiceMicrophone& operator=(VoiceMicrophone const&) = delete;

    // Speaks for `duration` from now, then falls silent again.
    void speak(std::chrono::milliseconds duration);
    // Says `samples` (mono, at `rate`, over the room noise) from now; how long that takes.
    std::chrono::milliseconds say(std::vector<std::int16_t> samples);

private:
    VoiceMicrophone() = default;
    void feed(std::stop_token stop, int pipe);
    float next_sample(std::vector<std::int16_t> const& recording, std::uint64_t recording_start);

    std::filesystem::path m_folder;
    std::uint32_t m_module = 0;
    bool m_loaded = false;
    std::string m_previous_source;
    // Sample positions in the sound: the next one made, and the span that speaks.
    std::atomic<std::uint64_t> m_made{0};
    std::atomic<std::uint64_t> m_speech_start{0};
    std::atomic<std::uint64_t> m_speech_end{0};
    // The recording being said and the sample position where it starts.
    std::mutex m_recording_mutex;
    std::shared_ptr<std::vector<std::int16_t> const> m_recording;
    std::uint64_t m_recording_start = 0;
    // The feeding thread's generator state.
    double m_phase = 0.0;
    std::mt19937 m_random{7};
    std::normal_distribution<float> m_noise{0.0f, room_noise_rms};
    // Last: stopped and joined first.
    std::jthread m_feeder;
};

}
