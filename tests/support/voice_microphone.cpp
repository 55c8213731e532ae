#include "support/voice_microphone.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "support/pulse_server.h"

namespace parlavo::testing {

namespace {

using platform::OsResult;

constexpr char const* source_name = "parlavo_voice";
constexpr std::uint32_t block_samples = VoiceMicrophone::rate / 100;

// Syllables of 180 ms with 70 ms gaps, as in connected speech.
constexpr double syllable_period = 0.25;
constexpr double syllable_voiced = 0.18;
constexpr float voice_peak = 0.25f;

}

OsResult<std::unique_ptr<VoiceMicrophone>> VoiceMicrophone::plug_in()
{
    std::unique_ptr<VoiceMicrophone> voice(new VoiceMicrophone());
    // The sound server creates the pipe; a folder of our own keeps its name to ourselves.
    char const* base = std::getenv("TEST_ENV_DIR");
    std::string folder = (base != nullptr ? std::string(base) : std::string("/tmp")) + "/parlavo-voice.XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr)
        return platform::os_error(std::string("no folder for the voice's pipe: ") + std::strerror(errno));
    voice->m_folder = folder;
    auto const pipe_path = voice->m_folder / "voice.pipe";
    auto module =
        load_pulse_module("module-pipe-source", std::string("source_name=") + source_name + " file="
                                                    + pipe_path.string() + " format=s16le rate=48000 channels=1"
                                                    + " source_properties=device.description=" + source_name);
    if (!module.has_value())
        return platform::os_error(module.error());
    voice->m_module = *module;
    voice->m_loaded = true;
    // The server holds the pipe open for reading, so opening it for writing does not wait.
    int const pipe = ::open(pipe_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (pipe < 0)
        return platform::os_error(std::string("cannot open the voice's pipe: ") + std::strerror(errno));
    voice->m_feeder = std::jthread([raw = voice.get(), pipe](std::stop_token stop) { raw->feed(stop, pipe); });

    auto previous = default_pulse_source();
    if (!previous.has_value())
        return platform::os_error(previous.error());
    auto chosen = set_default_pulse_source(source_name);
    if (!chosen.has_value())
        return platform::os_error(chosen.error());
    voice->m_previous_source = std::move(*previous);
    return voice;
}

VoiceMicrophone::~VoiceMicrophone()
{
    if (m_feeder.joinable()) {
        m_feeder.request_stop();
        m_feeder.join();
    }
    if (!m_previous_source.empty())
        (void)set_default_pulse_source(m_previous_source);
    if (m_loaded)
        (void)unload_pulse_module(m_module);
    if (!m_folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
}

void VoiceMicrophone::speak(std::chrono::milliseconds duration)
{
    auto const from = m_made.load();
    m_speech_end.store(from + static_cast<std::uint64_t>(duration.count()) * rate / 1000);
    m_speech_start.store(from);
}

std::chrono::milliseconds VoiceMicrophone::say(std::vector<std::int16_t> samples)
{
    auto const length = std::chrono::milliseconds(samples.size() * 1000 / rate);
    std::lock_guard lock(m_recording_mutex);
    m_recording = std::make_shared<std::vector<std::int16_t> const>(std::move(samples));
    m_recording_start = m_made.load();
    return length;
}

void VoiceMicrophone::feed(std::stop_token stop, int pipe)
{
    // Paced by the clock, not by the reader: the source posts what arrives as it arrives,
    // so writing ahead would only queue sound in the pipe.
    auto next = std::chrono::steady_clock::now();
    std::vector<std::int16_t> block(block_samples);
    std::vector<std::int16_t> const no_recording;
    while (!stop.stop_requested()) {
        std::shared_ptr<std::vector<std::int16_t> const> recording;
        std::uint64_t recording_start = 0;
        {
            std::lock_guard lock(m_recording_mutex);
            recording = m_recording;
            recording_start = m_recording_start;
        }
        for (auto& sample : block) {
            float const value = next_sample(recording ? *recording : no_recording, recording_start);
            sample = static_cast<std::int16_t>(std::lround(std::clamp(value, -1.0f, 1.0f) * 32767.0f));
        }
        // A full pipe (the server stalled) drops the block, as a real microphone's would be.
        (void)!::write(pipe, block.data(), block.size() * sizeof(std::int16_t));
        next += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(next);
    }
    ::close(pipe);
}

float VoiceMicrophone::next_sample(std::vector<std::int16_t> const& recording, std::uint64_t recording_start)
{
    auto const position = m_made.fetch_add(1);
    float const noise = m_noise(m_random);
    auto const recorded = position - recording_start;
    if (position >= recording_start && recorded < recording.size())
        return noise + static_cast<float>(recording[recorded]) / 32768.0f;
    auto const start = m_speech_start.load();
    if (position < start || position >= m_speech_end.load())
        return noise;
    double const t = static_cast<double>(position - start) / rate;
    double const in_syllable = std::fmod(t, syllable_period);
    if (in_syllable >= syllable_voiced)
        return noise;
    // The pitch drifts as a speaker's does; the phase is carried on so it never jumps.
    double const pitch = 140.0 + 20.0 * std::sin(2.0 * std::numbers::pi * 0.7 * t);
    m_phase = std::fmod(m_phase + 2.0 * std::numbers::pi * pitch / rate, 2.0 * std::numbers::pi);
    double voiced = 0.0;
    for (int harmonic = 1; harmonic <= 6; ++harmonic)
        voiced += std::sin(harmonic * m_phase) / harmonic;
    // 2.45 is the sum of the harmonics' amplitudes: the voice peaks at voice_peak.
    double const envelope = std::sin(std::numbers::pi * in_syllable / syllable_voiced);
    return noise + static_cast<float>(voice_peak * envelope * voiced / 2.45);
}

}
