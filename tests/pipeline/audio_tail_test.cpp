/*
 * Measures in virtual time how long the audio tail lasts for different input levels. The tail
 * first waits a fixed settle time, then polls the level until three polls in a row are quiet or
 * the window has passed. A second coroutine plays the part of the microphone by writing levels
 * into the capture's cells while the tail runs.
 */
#include "pipeline/audio_tail.h"

#include <gtest/gtest.h>

#include "audio/warm_capture.h"
#include "runtime/spawn.h"
#include "support/fake_audio_host.h"
#include "support/manual_clock.h"
#include "support/run_awaitable.h"

namespace parlavo::pipeline {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

struct Level {
    std::chrono::milliseconds at;  // after the settle
    float rms;
};

struct TailCase {
    std::string_view name;
    float noise_floor;
    std::vector<Level> levels;  // the first one at 0 ms
    std::chrono::milliseconds lasts;
};

// Each duration is the 200 ms settle plus the polling, one poll every 25 ms. Three quiet polls at
// 0, 25 and 50 ms give 50 ms. In the last case the poll at 50 ms is loud, so the three that count
// come at 75, 100 and 125 ms.
TailCase const tail_cases[] = {
    {"quiet at once ends after three polls", 0.0f, {{0ms, 0.001f}}, 200ms + 50ms},
    {"never quiet runs the whole window", 0.0f, {{0ms, 0.0025f}}, 200ms + 250ms},
    {"the threshold follows the noise floor", 0.01f, {{0ms, 0.02f}}, 200ms + 50ms},
    {"at three times the floor is not quiet", 0.01f, {{0ms, 0.03f}}, 200ms + 250ms},
    {"a loud poll starts the count again", 0.0f, {{0ms, 0.001f}, {30ms, 0.5f}, {60ms, 0.001f}}, 200ms + 125ms},
};

TEST(AudioTail, EndsOnceTheInputIsQuietOrTheWindowHasPassed)
{
    for (auto const& c : tail_cases) {
        SCOPED_TRACE(c.name);
        auto const capture = std::make_shared<audio::WarmAudioCapture>(
            testing::FakeAudioHost::with_microphone({48000, 1, platform::SampleFormat::I16}));
        auto const cells = capture->cells_for_testing();
        cells->noise_floor.store(c.noise_floor);
        testing::ManualClock clock;
        Timings const timings;
        auto const lasted = testing::run_awaitable(clock, [&]() -> asio::awaitable<std::chrono::nanoseconds> {
            auto const start = clock.monotonic_now();
            // Sets a level before anything sleeps, so the tail never meets an unset one.
            cells->rms.store(c.levels.front().rms);
            auto executor = co_await asio::this_coro::executor;
            // The level changes at its moment, between two polls.
            auto change_levels = [&]() -> asio::awaitable<void> {
                auto now = std::chrono::milliseconds(0);
                for (auto const& level : c.levels) {
                    auto const at = timings.tail_settle + level.at;
                    // Moments are absolute but sleeping is relative, so only the difference is
                    // slept: 200, 30 and 30 ms in the last case.
                    co_await clock.sleep_for(at - now);
                    now = at;
                    cells->rms.store(level.rms);
                }
            };
            // This coroutine uses the caller's locals by reference and has to finish first. The
            // latest change, 60 ms after the settle, comes well before that case ends at 125 ms.
            runtime::spawn(executor, change_levels(), "levels");
            co_await audio_tail(*capture, clock, timings);
            co_return clock.monotonic_now() - start;
        }());
        EXPECT_EQ(lasted, c.lasts);
    }
}

}
}
