#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "audio/sounds.h"
#include "platform/linux/pulse_audio_output.h"

namespace parlavo::platform::linux {
namespace {

// The loudest sample heard on the default sink's monitor while `play` runs and after it, until
// a sound has been heard and has ended, or for `quiet_for` when none comes. A null sink renders
// in blocks of up to two seconds until it has noticed that a stream wants less latency, so what
// is played may reach the monitor that much later.
float loudest_heard_while(std::function<void()> const& play,
                          std::chrono::milliseconds quiet_for = std::chrono::seconds(10))
{
    constexpr std::size_t block_samples = 220;  // 5 ms
    constexpr float audible = 0.001f;
    constexpr std::size_t blocks_after_the_sound = 40;  // 200 ms of silence ends a sound
    pa_sample_spec const spec{PA_SAMPLE_FLOAT32NE, 44100, 1};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.fragsize = block_samples * sizeof(float);
    int error = 0;
    pa_simple* monitor = pa_simple_new(nullptr, "Parlavo test", PA_STREAM_RECORD, "@DEFAULT_MONITOR@", "monitor", &spec,
                                       nullptr, &attr, &error);
    EXPECT_NE(monitor, nullptr) << "cannot record the monitor: " << pa_strerror(error);
    if (!monitor)
        return 0.0f;

    // The monitor delivers in real time, so counting blocks measures the time listened.
    std::size_t const quiet_blocks = static_cast<std::size_t>(quiet_for.count()) * 44100 / 1000 / block_samples;
    std::size_t const bound_blocks = quiet_blocks + 15 * 44100 / block_samples;
    std::atomic<bool> played = false;
    float loudest = 0.0f;
    std::thread listener([&] {
        std::vector<float> block(block_samples);
        std::size_t silent_run = 0;
        for (std::size_t n = 0; n < bound_blocks; ++n) {
            if (pa_simple_read(monitor, block.data(), block.size() * sizeof(float), nullptr) != 0)
                break;
            float block_loudest = 0.0f;
            for (float sample : block)
                block_loudest = std::max(block_loudest, std::abs(sample));
            loudest = std::max(loudest, block_loudest);
            silent_run = block_loudest > audible ? 0 : silent_run + 1;
            bool const sound_ended = loudest > audible && silent_run >= blocks_after_the_sound;
            if (played && (sound_ended || (loudest <= audible && n >= quiet_blocks)))
                break;
        }
    });
    play();
    played = true;
    listener.join();
    pa_simple_free(monitor);
    return loudest;
}

class ChimePlayback : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("PULSE_SERVER"))
            GTEST_SKIP() << "PULSE_SERVER is not set: no test sound server";
    }
};

TEST_F(ChimePlayback, ReachesTheDefaultSink)
{
    float const loudest = loudest_heard_while([] {
        PulseAudioOutput output;
        auto stream = output.open_default_output();
        ASSERT_TRUE(stream.has_value()) << stream.error();
        auto sink = (*stream)->playback_sink_new();
        ASSERT_TRUE(sink.has_value()) << sink.error();
        (*sink)->append(std::make_unique<audio::CompositeTone>(audio::error_chime()));
        (*sink)->wait_end();
    });
    // The error chime peaks at 0.23 in its first 10 ms and stays above 0.14 until 50 ms. The
    // monitor may miss the first few milliseconds: the server rewinds the sink to start a new
    // stream at once, and the silence the monitor already delivered for that stretch cannot be
    // taken back (the speakers themselves do play it). Silence, or a chime cut short by more
    // than that, stays below 0.1.
    EXPECT_GT(loudest, 0.1f);
    EXPECT_LT(loudest, 0.5f);
}

TEST_F(ChimePlayback, DetachedSoundPlays)
{
    auto output = std::make_shared<PulseAudioOutput>();
    float const loudest = loudest_heard_while([&] { audio::play_start_sound(output); });
    EXPECT_GT(loudest, 0.05f);
}

TEST_F(ChimePlayback, SilenceIsHeardWithoutAChime)
{
    EXPECT_LT(loudest_heard_while([] {}, std::chrono::milliseconds(2500)), 1e-4f);
}

}
}
