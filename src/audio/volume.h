#pragma once

#include <memory>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "platform/endpoint_volume.h"

// Adjusts the default microphone and speakers around a dictation: the microphone is
// unmuted and raised to a usable level, the speakers are silenced while recording and
// restored afterwards. Nothing here is fatal to a dictation: failures come back as texts
// for the caller to log, or are logged here and passed over.
//
// The functions keep no state and look the devices up afresh on every call; they run on
// the caller's thread and block it while the audio service answers. The saved output state
// lives with the caller between silencing and restoring.
namespace parlavo::audio {

template <typename T> using VolumeResult = tl::expected<T, std::string>;

using EndpointVolumeHandle = std::unique_ptr<platform::EndpointVolume>;

// The speakers as they were before `silence_system_output`.
struct SavedOutput {
    float level = 0.0f;
    bool muted = false;
    bool operator==(SavedOutput const&) const = default;
};

// The volume controls of the default microphone and speakers.
VolumeResult<EndpointVolumeHandle> capture_endpoint_volume(platform::EndpointVolumeHost& host);
VolumeResult<EndpointVolumeHandle> render_endpoint_volume(platform::EndpointVolumeHost& host);

// The level is clamped to 0..1.
VolumeResult<void> set_output_volume(platform::EndpointVolumeHost& host, float level);
VolumeResult<void> set_output_mute(platform::EndpointVolumeHost& host, bool mute);

// Turns the speakers down to nothing; none when their level could not be read, in which
// case they are left alone.
std::optional<SavedOutput> silence_system_output(platform::EndpointVolumeHost& host);
// Sets the saved level as it was read, above full scale included.
void restore_system_output(platform::EndpointVolumeHost& host, SavedOutput saved);

// Unmutes the microphone and raises it to 60 % when lower.
VolumeResult<void> ensure_mic_level(platform::EndpointVolumeHost& host);

}
