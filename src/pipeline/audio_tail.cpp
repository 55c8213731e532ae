/*
 * Polls the input level after a settling pause until enough quiet polls follow each other or the
 * window runs out.
 */
#include "pipeline/audio_tail.h"

#include "audio/warm_capture.h"

namespace parlavo::pipeline {

runtime::asio::awaitable<void> audio_tail(audio::WarmAudioCapture const& capture, runtime::Clock& clock,
                                          Timings const& timings)
{
    co_await clock.sleep_for(timings.tail_settle);
    auto const tail_start = clock.monotonic_now();
    auto const floor = capture.noise_floor();
    // A noise floor of 0.004 gives a threshold of 0.012.
    float const threshold = floor > 0.0f ? floor * 3.0f : 0.002f;
    std::uint32_t quiet = 0;
    while (clock.monotonic_now() - tail_start < timings.tail_window) {
        if (capture.rms() < threshold) {
            if (++quiet >= timings.tail_quiet_polls)
                break;
        } else {
            // One loud poll restarts the count.
            quiet = 0;
        }
        co_await clock.sleep_for(timings.tail_poll);
    }
}

}
