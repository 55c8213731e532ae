/*
 * Reads and changes the volume and mute state of the default microphone and speakers through the
 * given host. Each operation gets a fresh handle from `endpoint_volume`, which turns a failed
 * lookup into text, and drops it when done. `silence_system_output` returns the state it found and
 * `restore_system_output` takes it back, so the two belong in pairs. That pair logs its failures
 * and carries on where it can, while the setters and `ensure_mic_level` return theirs to the
 * caller.
 */
#include "audio/volume.h"

#include <algorithm>

#include <fmt/format.h>

#include "devlog/log.h"

namespace parlavo::audio {

namespace {

constexpr std::string_view volume_log_target = "parlavo_lib::audio::volume";
constexpr float wanted_mic_level = 0.6f;

using platform::DataFlow;
using platform::EndpointLookupStep;

// The step that failed picks the message, and the direction picks the wording, except for the
// enumerator, which is needed before a direction matters. The last return covers a step value
// outside the enumeration.
std::string lookup_error_text(DataFlow flow, platform::EndpointLookupError const& error)
{
    bool const capture = flow == DataFlow::Capture;
    switch (error.step) {
    case EndpointLookupStep::Enumerator:
        return fmt::format("Failed to create MMDeviceEnumerator: {}", error.text);
    case EndpointLookupStep::DefaultEndpoint:
        return capture ? fmt::format("Failed to get default capture device: {}", error.text)
                       : fmt::format("Failed to get default render device: {}", error.text);
    case EndpointLookupStep::VolumeControl:
        return capture ? fmt::format("Failed to get IAudioEndpointVolume: {}", error.text)
                       : fmt::format("Failed to get IAudioEndpointVolume for render: {}", error.text);
    }
    return error.text;
}

VolumeResult<EndpointVolumeHandle> endpoint_volume(platform::EndpointVolumeHost& host, DataFlow flow)
{
    auto endpoint = host.default_endpoint(flow);
    if (!endpoint.has_value())
        return tl::unexpected(lookup_error_text(flow, endpoint.error()));
    return std::move(*endpoint);
}

// Levels show as whole percentages.
float percent(float level) { return level * 100.0f; }

// The level as given, unclamped: one read back from the device may lie above full scale.
VolumeResult<void> write_output_volume(platform::EndpointVolumeHost& host, float level)
{
    auto endpoint = render_endpoint_volume(host);
    if (!endpoint.has_value())
        return tl::unexpected(endpoint.error());
    auto set = (*endpoint)->set_master_volume_scalar(level);
    if (!set.has_value())
        return tl::unexpected(fmt::format("SetMasterVolumeLevelScalar (output) failed: {}", set.error()));
    return {};
}

}

VolumeResult<EndpointVolumeHandle> capture_endpoint_volume(platform::EndpointVolumeHost& host)
{
    return endpoint_volume(host, DataFlow::Capture);
}

VolumeResult<EndpointVolumeHandle> render_endpoint_volume(platform::EndpointVolumeHost& host)
{
    return endpoint_volume(host, DataFlow::Render);
}

VolumeResult<void> set_output_volume(platform::EndpointVolumeHost& host, float level)
{
    // Requests outside the range are pulled in, 1.5 to 1.0 for example; restoring goes to
    // `write_output_volume` directly to avoid this.
    return write_output_volume(host, std::clamp(level, 0.0f, 1.0f));
}

VolumeResult<void> set_output_mute(platform::EndpointVolumeHost& host, bool mute)
{
    auto endpoint = render_endpoint_volume(host);
    if (!endpoint.has_value())
        return tl::unexpected(endpoint.error());
    auto set = (*endpoint)->set_mute(mute);
    if (!set.has_value())
        return tl::unexpected(fmt::format("SetMute (output) failed: {}", set.error()));
    return {};
}

// Must not be called again before the restore: a second call would read the level 0 and the mute
// set by the first and return those as the state to go back to.
std::optional<SavedOutput> silence_system_output(platform::EndpointVolumeHost& host)
{
    // Read before anything is changed, since without a level there would be nothing to restore.
    // The lambda owns the handle, so it is released right after the read.
    auto level = render_endpoint_volume(host).and_then(
        [](EndpointVolumeHandle endpoint) { return endpoint->master_volume_scalar(); });
    if (!level.has_value()) {
        PLOG_WARN(volume_log_target, "Cannot read output volume: {}", level.error());
        return std::nullopt;
    }
    auto muted = render_endpoint_volume(host).and_then([](EndpointVolumeHandle endpoint) { return endpoint->mute(); });
    // A mute state that cannot be read counts as not muted, so the output is muted below and
    // unmuted again on restore.
    SavedOutput const saved{*level, muted.value_or(false)};

    // Level and mute are set independently: if one fails, the other can still silence the output,
    // and the saved state is returned either way.
    if (auto set = set_output_volume(host, 0.0f); !set.has_value())
        PLOG_WARN(volume_log_target, "Cannot set output volume to 0: {}", set.error());
    // An output the user had muted stays as they left it.
    if (!saved.muted) {
        if (auto set = set_output_mute(host, true); !set.has_value())
            PLOG_DEBUG(volume_log_target, "Cannot mute output (property may not be supported): {}", set.error());
    }
    PLOG_INFO(volume_log_target, "System output silenced (was {:.0f}%, muted={})", percent(saved.level), saved.muted);
    return saved;
}

void restore_system_output(platform::EndpointVolumeHost& host, SavedOutput saved)
{
    // Restored as it was read: a sound server may have amplified the output beyond full
    // scale, and clamping would turn the user's level down.
    if (auto set = write_output_volume(host, saved.level); !set.has_value())
        PLOG_WARN(volume_log_target, "Cannot restore output volume: {}", set.error());
    // Unmuting comes after the level is written, so sound returns at the restored volume. An
    // output that was muted before was never unmuted, so its mute is left alone here too.
    if (!saved.muted) {
        if (auto set = set_output_mute(host, false); !set.has_value())
            PLOG_DEBUG(volume_log_target, "Cannot unmute output: {}", set.error());
    }
    PLOG_INFO(volume_log_target, "System output restored ({:.0f}%, muted={})", percent(saved.level), saved.muted);
}

// Only ever raises the level: 0.35 becomes 0.6, while 0.6 or 0.85 stays. The steps are not undone
// on failure, so the microphone may end up unmuted with its level unchanged.
VolumeResult<void> ensure_mic_level(platform::EndpointVolumeHost& host)
{
    auto muted = capture_endpoint_volume(host).and_then([](EndpointVolumeHandle endpoint) { return endpoint->mute(); });
    // An unreadable mute state is taken as not muted and the level is still checked; a failed
    // unmute, by contrast, ends the call before the level is looked at.
    if (muted.value_or(false)) {
        PLOG_INFO(volume_log_target, "Mic is muted, unmuting");
        auto endpoint = capture_endpoint_volume(host);
        if (!endpoint.has_value())
            return tl::unexpected(endpoint.error());
        if (auto set = (*endpoint)->set_mute(false); !set.has_value())
            return tl::unexpected(fmt::format("SetMute failed: {}", set.error()));
    }

    auto endpoint = capture_endpoint_volume(host);
    if (!endpoint.has_value())
        return tl::unexpected(endpoint.error());
    auto level = (*endpoint)->master_volume_scalar();
    if (!level.has_value())
        return tl::unexpected(fmt::format("GetMasterVolumeLevelScalar failed: {}", level.error()));

    if (*level < wanted_mic_level) {
        PLOG_INFO(volume_log_target, "Mic volume adjusted: {:.0f}% → {:.0f}%", percent(*level),
                  percent(wanted_mic_level));
        auto raised = capture_endpoint_volume(host);
        if (!raised.has_value())
            return tl::unexpected(raised.error());
        if (auto set = (*raised)->set_master_volume_scalar(wanted_mic_level); !set.has_value())
            return tl::unexpected(fmt::format("SetMasterVolumeLevelScalar failed: {}", set.error()));
    } else {
        PLOG_DEBUG(volume_log_target, "Mic volume OK: {:.0f}%", percent(*level));
    }
    return {};
}

}
