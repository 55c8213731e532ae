#include <pulse/error.h>
#include <pulse/simple.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "audio/sounds.h"
#include "platform/linux/pulse_audio_output.h"

namespace parlavo::platform::linux {
namespace {

// The loudest sample heard on the default sink's monitor while `play` runs and for a while
// after: a null sink renders in blocks of up to two seconds until it has noticed that a
// stream wants less latency, so what is played may reach the monitor that much later.
float loudest_heard_while(std::function<void()> const& play)
{
    pa_sample_spec const spec{PA_SAMPLE_FLOAT32NE, 44100, 1};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.fragsize = 441 * sizeof(float);
    int error = 0;
    pa_simple* monitor = pa_simple_new(nullptr, "Parlavo test", PA_STREAM_RECORD, "@DEFAULT_MONITOR@", "monitor", &spec,
                                       nullptr, &attr, &error);
    EXPECT_NE(monitor, nullptr) << "cannot record the monitor: " << pa_strerror(error);
    if (!monitor)
        return 0.0f;

    std::atomic<bool> done = false;
    float loudest = 0.0f;
    std::thread listener([&] {
        std::vector<float> block(441);
        while (!done && pa_simple_read(monitor, block.data(), block.size() * sizeof(float), nullptr) == 0)
            for (float sample : block)
                loudest = std::max(loudest, std::abs(sample));
    });
    play();
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    done = true;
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
    // The error chime peaks near 0.27; silence, or a chime cut short, stays far below.
    EXPECT_GT(loudest, 0.15f);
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
    EXPECT_LT(loudest_heard_while([] {}), 1e-4f);
}

}
}
