#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/audio_input.h"

namespace parlavo::testing {

// An audio host without a sound server. Tests describe the devices, make any step fail,
// and play the audio library's callback thread themselves: `push_*` runs the data
// callback of the playing stream on the calling thread, under the same lock that a
// stream's destruction takes, as a real host does.
class FakeAudioHost final : public platform::AudioHost {
public:
    struct Device {
        std::string id;
        // A failure text instead of a value makes that query fail for this device.
        platform::OsResult<std::string> name;
        platform::OsResult<platform::InputConfig> default_config;
        platform::OsResult<std::vector<platform::InputConfigRange>> configs;
    };

    // One default device "mic", named "Fake Microphone", with `config` as its default and
    // one range around its rate.
    static std::shared_ptr<FakeAudioHost> with_microphone(platform::InputConfig config);

    FakeAudioHost();
    ~FakeAudioHost() override;

    void add_device(Device device);
    void set_default_device(std::optional<std::string> id);
    void set_input_devices_failure(std::optional<std::string> text);
    void set_build_failure(std::optional<std::string> text);
    void set_play_failure(std::optional<std::string> text);
    // Makes the next `default_input_device` throw, as a crashing backend would.
    void set_throw_on_default_device(bool enabled);

    // Deliver one buffer to the playing stream; false when no stream plays.
    bool push_i16(std::span<std::int16_t const> samples);
    bool push_f32(std::span<float const> samples);
    bool push_error(std::string const& text, platform::StreamFailure failure = platform::StreamFailure::Passing);

    bool stream_playing() const;
    int streams_built() const;
    std::optional<platform::StreamConfig> last_stream_config() const;

    std::optional<platform::InputDevice> default_input_device() override;
    platform::OsResult<std::string> device_name(platform::InputDevice const& device) override;
    platform::OsResult<platform::InputConfig> default_input_config(platform::InputDevice const& device) override;
    platform::OsResult<std::vector<platform::InputDevice>> input_devices() override;
    platform::OsResult<std::vector<platform::InputConfigRange>> supported_input_configs(
        platform::InputDevice const& device) override;
    platform::OsResult<std::unique_ptr<platform::InputStream>> build_input_stream(
        platform::InputDevice const& device, platform::StreamConfig const& config, platform::DataCallback data_callback,
        platform::ErrorCallback error_callback) override;
    platform::OsResult<void> play_stream(platform::InputStream& stream) override;

    struct State;

private:
    Device const* find(std::string const& id) const;

    std::shared_ptr<State> m_state;
};

}
