/*
 * Opens the default input for a moment and reports whether a stream could be built. Each step
 * needs the result of the one before, so the first failure returns false without waiting.
 */
#include "audio/microphone_probe.h"

#include <thread>

#include "devlog/log.h"

namespace parlavo::audio {

namespace {

constexpr std::string_view microphone_probe_log_target = "parlavo_lib::permissions::linux";

}

bool request_microphone_access(platform::AudioHost& host, std::chrono::milliseconds hold)
{
    auto device = host.default_input_device();
    if (!device.has_value())
        return false;
    auto config = host.default_input_config(*device);
    if (!config.has_value())
        return false;
    // The samples are discarded, since only opening the stream matters here. Errors that arrive
    // while it is held are logged and don't change the result.
    auto stream = host.build_input_stream(
        *device, platform::StreamConfig{config->channels, config->sample_rate},
        platform::F32DataCallback([](std::span<float const>) {}), [](std::string_view text, platform::StreamFailure) {
            PLOG_WARN(microphone_probe_log_target, "Microphone request stream error: {}", text);
        });
    if (!stream.has_value())
        return false;
    // A stream that was built counts as access granted even when it does not start.
    (void)host.play_stream(**stream);
    std::this_thread::sleep_for(hold);
    return true;
}

}
