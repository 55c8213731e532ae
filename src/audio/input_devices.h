#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/audio_input.h"

// What the settings page shows of the microphones: each input device that offers some
// configuration, whether it is the default, and whether it can record at 16 kHz. Runs on
// the caller's thread and never fails: problems give a shorter or empty list. The capture
// itself always opens the default device; this list is only for display.
namespace parlavo::audio {

struct AudioDevice {
    std::string name;
    bool is_default = false;
    bool supports_16khz = false;
    bool operator==(AudioDevice const&) const = default;
};

// The command's reply: {"name", "is_default", "supports_16khz"} in that order.
nlohmann::ordered_json to_json_value(AudioDevice const& device);
nlohmann::ordered_json to_json_value(std::vector<AudioDevice> const& devices);

std::vector<AudioDevice> list_input_devices(platform::AudioHost& host);

bool has_input_configs(platform::AudioHost& host, platform::InputDevice const& device);

// None when the device's name cannot be read.
std::optional<AudioDevice> input_device_entry(platform::AudioHost& host, platform::InputDevice const& device,
                                              std::string const& default_name);

}
