#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/os_result.h"

namespace parlavo::platform {

// Sample formats a device may report; the names are what log lines print.
enum class SampleFormat { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64 };

std::string_view sample_format_name(SampleFormat format);

// One input device as the host enumerates it. `id` is the host's own key for the device
// (not for display); `device_name` gives the name to show.
struct InputDevice {
    std::string id;
    bool operator==(InputDevice const&) const = default;
};

struct InputConfig {
    std::uint32_t sample_rate = 0;  // Hz
    std::uint16_t channels = 0;
    SampleFormat sample_format = SampleFormat::F32;
    bool operator==(InputConfig const&) const = default;
};

// A range of configurations a device accepts, both rate ends inclusive.
struct InputConfigRange {
    std::uint16_t channels = 0;
    std::uint32_t min_sample_rate = 0;
    std::uint32_t max_sample_rate = 0;
    SampleFormat sample_format = SampleFormat::F32;
};

// What a stream is built with; the buffer size is the host's default.
struct StreamConfig {
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
};

// Data callbacks receive one buffer of interleaved samples, frame by frame. They run on the
// host's callback thread, one buffer at a time, and must not block.
using I16DataCallback = std::function<void(std::span<std::int16_t const>)>;
using F32DataCallback = std::function<void(std::span<float const>)>;
using DataCallback = std::variant<I16DataCallback, F32DataCallback>;
// Whether a stream survives a failure it reports.
enum class StreamFailure {
    Passing,  // the stream goes on delivering
    Lost,     // the device went away or the host ended the stream: no buffer follows
};
// Told the host's text of a stream failure and how bad it is, on the host's callback thread.
using ErrorCallback = std::function<void(std::string_view text, StreamFailure failure)>;

// A built input stream. It stays on the device it was built for: when that device goes
// away the stream is lost rather than moved to another one. Dropping it stops the
// callbacks (no callback runs once the destructor has returned) and releases the device.
class InputStream {
public:
    virtual ~InputStream();
};

// The microphone side of the audio host. Every operation may be called from any thread,
// and concurrently with open streams; each looks the system up afresh.
class AudioHost {
public:
    virtual ~AudioHost();

    // The system's default input device, or none.
    virtual std::optional<InputDevice> default_input_device() = 0;
    virtual OsResult<std::string> device_name(InputDevice const& device) = 0;
    virtual OsResult<InputConfig> default_input_config(InputDevice const& device) = 0;
    virtual OsResult<std::vector<InputDevice>> input_devices() = 0;
    virtual OsResult<std::vector<InputConfigRange>> supported_input_configs(InputDevice const& device) = 0;
    // The data callback's kind chooses the sample format of the stream. The stream starts
    // paused; `play_stream` starts the callbacks.
    virtual OsResult<std::unique_ptr<InputStream>> build_input_stream(InputDevice const& device,
                                                                      StreamConfig const& config,
                                                                      DataCallback data_callback,
                                                                      ErrorCallback error_callback) = 0;
    virtual OsResult<void> play_stream(InputStream& stream) = 0;
};

}
