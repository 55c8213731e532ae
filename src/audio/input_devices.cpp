/*
 * Builds the list of microphones for display, asking the host afresh on each call and keeping no
 * state. `list_input_devices` first reads the default device's name, then walks the host's devices
 * in their order, turning each one that offers a configuration and has a readable name into an
 * entry. The `to_json_value` overloads turn the entries into the reply.
 */
#include "audio/input_devices.h"

#include <algorithm>

#include "devlog/log.h"

namespace parlavo::audio {

namespace {

constexpr std::string_view input_devices_log_target = "parlavo_lib::audio::warm_capture";
constexpr std::uint32_t speech_rate = 16000;

}

nlohmann::ordered_json to_json_value(AudioDevice const& device)
{
    // An `ordered_json` object keeps insertion order, so the order of these assignments is the
    // order of the keys in the reply.
    nlohmann::ordered_json value = nlohmann::ordered_json::object();
    value["name"] = device.name;
    value["is_default"] = device.is_default;
    value["supports_16khz"] = device.supports_16khz;
    return value;
}

nlohmann::ordered_json to_json_value(std::vector<AudioDevice> const& devices)
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (auto const& device : devices)
        list.push_back(to_json_value(device));
    return list;
}

std::vector<AudioDevice> list_input_devices(platform::AudioHost& host)
{
    std::string default_name;
    if (auto device = host.default_input_device()) {
        auto name = host.device_name(*device);
        if (name.has_value())
            default_name = std::move(*name);
    }

    auto devices = host.input_devices();
    if (!devices.has_value()) {
        PLOG_ERROR(input_devices_log_target, "Failed to enumerate input devices: {}", devices.error());
        return {};
    }
    std::vector<AudioDevice> entries;
    for (auto const& device : *devices) {
        if (!has_input_configs(host, device))
            continue;
        if (auto entry = input_device_entry(host, device, default_name))
            entries.push_back(std::move(*entry));
    }
    return entries;
}

bool has_input_configs(platform::AudioHost& host, platform::InputDevice const& device)
{
    auto configs = host.supported_input_configs(device);
    return configs.has_value() && !configs->empty();
}

std::optional<AudioDevice> input_device_entry(platform::AudioHost& host, platform::InputDevice const& device,
                                              std::string const& default_name)
{
    auto name = host.device_name(device);
    if (!name.has_value())
        return std::nullopt;
    auto configs = host.supported_input_configs(device);
    // One range holding 16000 is enough: 8000 to 48000 counts, 44100 to 48000 does not. A failed
    // query gives false here instead of dropping the device.
    bool const supports_16khz =
        configs.has_value()
        && std::any_of(configs->begin(), configs->end(), [](platform::InputConfigRange const& range) {
               return range.min_sample_rate <= speech_rate && range.max_sample_rate >= speech_rate;
           });
    // Compared before the name is moved into the result; afterwards `*name` would no longer hold
    // it.
    bool const is_default = *name == default_name;
    return AudioDevice{std::move(*name), is_default, supports_16khz};
}

}
