#pragma once

#include <chrono>
#include <memory>

#include "platform/audio_input.h"
#include "platform/linux/pulse_connection.h"

namespace parlavo::platform::linux {

// The microphone side of the sound server. Devices are the server's sources, named by
// their description; monitors of output devices are not microphones and are never
// offered. The server converts formats and rates, so every source reports 32-bit float
// at its own rate and channel count, and accepts any rate the server can resample to.
//
// Every query opens a short-lived connection; each stream keeps a connection of its own
// for its life. Any thread may call, except a libpulse loop thread.
class PulseAudioHost final : public AudioHost {
public:
    explicit PulseAudioHost(std::chrono::milliseconds connect_limit = PulseConnection::default_connect_limit);

    std::optional<InputDevice> default_input_device() override;
    OsResult<std::string> device_name(InputDevice const& device) override;
    OsResult<InputConfig> default_input_config(InputDevice const& device) override;
    OsResult<std::vector<InputDevice>> input_devices() override;
    OsResult<std::vector<InputConfigRange>> supported_input_configs(InputDevice const& device) override;
    OsResult<std::unique_ptr<InputStream>> build_input_stream(InputDevice const& device, StreamConfig const& config,
                                                              DataCallback data_callback,
                                                              ErrorCallback error_callback) override;
    OsResult<void> play_stream(InputStream& stream) override;

private:
    OsResult<std::unique_ptr<PulseConnection>> connect() const;

    std::chrono::milliseconds m_connect_limit;
};

}
