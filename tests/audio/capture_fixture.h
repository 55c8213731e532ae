#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "audio/sample_conversion.h"
#include "audio/warm_capture.h"
#include "scaling_denoiser.h"
#include "support/fake_audio_host.h"

namespace parlavo::audio::test {

// A capture over a fake microphone with a wall clock the test sets, and a denoiser that
// passes samples unchanged so that conditioned output can be predicted.
class CaptureFixture : public ::testing::Test {
protected:
    void open(platform::InputConfig config, WarmAudioCapture::Options options = {})
    {
        host = testing::FakeAudioHost::with_microphone(config);
        options.clock = [this] { return now.load(); };
        if (!use_real_denoiser)
            options.make_denoiser = [] {
                return std::make_unique<NoiseReducer>(std::make_unique<ScalingDenoiser>(1.0f));
            };
        capture = std::make_unique<WarmAudioCapture>(host, std::move(options));
    }

    void open_mono_i16() { open({48000, 1, platform::SampleFormat::I16}); }

    // `count` samples of one value: each buffer is recognisable in the channel.
    bool push_level(std::int16_t value, std::size_t count = 10)
    {
        std::vector<std::int16_t> samples(count, value);
        return host->push_i16(samples);
    }

    CaptureCells& cells() { return *cells_ptr(); }
    std::shared_ptr<CaptureCells> cells_ptr() { return capture->cells_for_testing(); }

    std::atomic<std::uint64_t> now{1'000'000};
    bool use_real_denoiser = false;
    std::shared_ptr<testing::FakeAudioHost> host;
    std::unique_ptr<WarmAudioCapture> capture;
};

inline PcmChunk chunk_of_level(std::int16_t value, std::size_t count = 10)
{
    std::vector<std::int16_t> samples(count, value);
    return samples_to_pcm16le(downmix_i16_to_mono(samples, 1));
}

inline std::vector<PcmChunk> drain(ChunkReceiver& receiver)
{
    std::vector<PcmChunk> chunks;
    while (auto chunk = receiver.try_receive())
        chunks.push_back(std::move(*chunk));
    return chunks;
}

// How many threads of this process carry `name`.
inline int threads_named(std::string const& name)
{
    int count = 0;
    for (auto const& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name)
            ++count;
    }
    return count;
}

// Whether the number of threads carrying `name` reaches `expected` within two seconds. A joined
// thread can stay listed under /proc for a moment after pthread_join returns.
inline bool thread_count_becomes(std::string const& name, int expected)
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (threads_named(name) != expected) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}
