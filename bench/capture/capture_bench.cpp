// Cost of the capture callback per second of 48 kHz stereo float audio, as a sound server
// delivers it (10 ms buffers), on the raw path and on the conditioned path (denoiser,
// filter chain, gate), both while forwarding to a dictation's chunk channel.
//
//   build/bench/capture/capture_bench [raw|conditioned|both] [seconds]
//
// prints the wall time per second of audio. For instruction counts, which do not depend on
// the machine's load, run one path under callgrind, counting only the callback's work:
//
//   valgrind --tool=callgrind --callgrind-out-file=capture.out
//            --toggle-collect='parlavo::bench::feed_one_second*'
//            build/bench/capture/capture_bench conditioned 5
//
// (one command line). Then
//
//   callgrind_annotate capture.out | head -30
//
// gives in its "PROGRAM TOTALS" line the instructions spent on `seconds` of audio; divide
// by `seconds`. Use a RelWithDebInfo build for figures that mean something.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string_view>
#include <vector>

#include "audio/capture_cells.h"
#include "audio/input_callback.h"
#include "audio/noise_reduce.h"

namespace parlavo::bench {

constexpr std::uint32_t rate = 48000;
constexpr std::uint32_t channels = 2;
constexpr std::size_t buffer_frames = rate / 100;

// One second of speech-like input: a voiced tone over room noise, in 10 ms buffers.
std::vector<std::vector<float>> one_second_of_audio()
{
    std::mt19937 random(1);
    std::normal_distribution<float> noise(0.0f, 0.01f);
    std::vector<std::vector<float>> buffers(rate / buffer_frames);
    std::size_t frame = 0;
    for (auto& buffer : buffers) {
        buffer.resize(buffer_frames * channels);
        for (std::size_t i = 0; i < buffer_frames; ++i, ++frame) {
            float const voice = 0.2f * std::sin(2.0f * 3.14159265f * 180.0f * static_cast<float>(frame) / rate);
            buffer[i * channels] = voice + noise(random);
            buffer[i * channels + 1] = voice + noise(random);
        }
    }
    return buffers;
}

// Kept out of line so that callgrind can count exactly this.
[[gnu::noinline]] void feed_one_second(audio::InputCallback& callback, std::vector<std::vector<float>> const& buffers)
{
    for (auto const& buffer : buffers)
        callback.on_f32(buffer);
}

double seconds_per_second(bool raw, int seconds)
{
    auto cells = std::make_shared<audio::CaptureCells>(audio::system_unix_ms);
    cells->raw_mode.store(raw);
    auto [sender, receiver] = runtime::make_unbounded_channel<audio::PcmChunk>();
    **cells->sender.lock() = std::move(sender);
    cells->forwarding.store(true);
    audio::InputCallback callback(cells, channels, rate, std::make_unique<audio::NoiseReducer>());

    auto const buffers = one_second_of_audio();
    std::chrono::steady_clock::duration spent{};
    for (int second = 0; second < seconds; ++second) {
        auto const start = std::chrono::steady_clock::now();
        feed_one_second(callback, buffers);
        spent += std::chrono::steady_clock::now() - start;
        // The speech session's sender drains the channel; not part of the callback's cost.
        while (receiver.try_receive()) { }
    }
    return std::chrono::duration<double>(spent).count() / seconds;
}

}

int main(int argc, char** argv)
{
    std::string_view const which = argc > 1 ? argv[1] : "both";
    int const seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    if (which != "raw" && which != "conditioned" && which != "both") {
        std::fprintf(stderr, "usage: %s [raw|conditioned|both] [seconds]\n", argv[0]);
        return 2;
    }
    std::printf("capture callback, 48 kHz stereo float, 10 ms buffers, forwarding, %d s of audio\n", seconds);
    for (bool raw : {true, false}) {
        std::string_view const name = raw ? "raw" : "conditioned";
        if (which != "both" && which != name)
            continue;
        double const cost = parlavo::bench::seconds_per_second(raw, seconds);
        std::printf("%-12s %10.1f us per second of audio (%.3f%% of real time)\n", std::string(name).c_str(),
                    cost * 1e6, cost * 100.0);
    }
    return 0;
}
