/*
 * Reads and changes the volume and mute switch of the server's default sink or source.
 * `default_endpoint` connects, asks the server for the default names, and returns a handle once a
 * first `state` call has found the device. The handle asks for the device's state again for each
 * reading and before each volume change, and sends changes as acknowledged operations. The host
 * and its handles share one map of balances, which lets a device get its channel proportions back
 * after level 0, even through a different handle.
 */
#include "platform/linux/pulse_endpoint_volume.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/volume.h>

namespace parlavo::platform::linux {

// The volumes that devices had before this host's handles turned them down to 0, by
// direction and device name.
struct PulseEndpointVolumeHost::ZeroedBalances {
    // Each handle has a connection, and so a loop lock, of its own; the shared map needs a lock
    // common to all of them.
    std::mutex mutex;
    // The direction is part of the key, so a sink and a source of the same name stay apart.
    std::map<std::pair<DataFlow, std::string>, pa_cvolume> volumes;
};

namespace {

using ZeroedBalances = PulseEndpointVolumeHost::ZeroedBalances;

struct DeviceState {
    std::uint32_t index;
    pa_cvolume volume;
    bool muted;
};

// Sinks and sources answer with different records of the same shape.
template <typename Info> void keep_device_state(pa_context*, Info const* info, int eol, void* data)
{
    // The record is valid during the callback alone, so its values are copied. The list ends with
    // a call whose `eol` is not 0; for an unknown device that is the only call, and the optional
    // stays empty.
    if (eol == 0 && info)
        *static_cast<std::optional<DeviceState>*>(data) = DeviceState{info->index, info->volume, info->mute != 0};
}

struct DefaultNames {
    std::string sink;
    std::string source;
};

void keep_default_names(pa_context*, pa_server_info const* info, void* data)
{
    auto* names = static_cast<DefaultNames*>(data);
    // The server may have no default device; the name then stays empty, which `default_endpoint`
    // checks for.
    if (info && info->default_sink_name)
        names->sink = info->default_sink_name;
    if (info && info->default_source_name)
        names->source = info->default_source_name;
}

class PulseEndpointVolume final : public EndpointVolume {
public:
    PulseEndpointVolume(std::unique_ptr<PulseConnection> connection, DataFlow flow, std::string device,
                        std::shared_ptr<ZeroedBalances> zeroed)
        : m_connection(std::move(connection))
        , m_flow(flow)
        , m_device(std::move(device))
        , m_zeroed(std::move(zeroed))
    {
    }

    // Read afresh on every call: the user may change the device meanwhile.
    OsResult<DeviceState> state()
    {
        std::optional<DeviceState> found;
        auto done = m_connection->run([&](pa_context* context) {
            return m_flow == DataFlow::Render
                       ? pa_context_get_sink_info_by_name(context, m_device.c_str(), keep_device_state<pa_sink_info>,
                                                          &found)
                       : pa_context_get_source_info_by_name(context, m_device.c_str(),
                                                            keep_device_state<pa_source_info>, &found);
        });
        if (!done.has_value())
            return os_error(done.error());
        // The operation can finish normally although no device has this name, so a missing record
        // is a failure of its own.
        if (!found)
            return os_error(m_connection->last_error_text());
        return *found;
    }

    OsResult<float> master_volume_scalar() override
    {
        auto current = state();
        if (!current.has_value())
            return os_error(current.error());
        // The nominal level is 65536, so channels at 32768 and 16384 read as 0.5. A device
        // amplified beyond nominal reads above 1.0.
        return static_cast<float>(pa_cvolume_max(&current->volume)) / static_cast<float>(PA_VOLUME_NORM);
    }

    OsResult<void> set_master_volume_scalar(float level) override
    {
        auto current = state();
        if (!current.has_value())
            return os_error(current.error());
        // Level 0.5 becomes 32768. Negative levels become 0, and so does NaN, because `std::max`
        // returns its first argument when the comparison is false.
        double const raw = std::lround(std::max(0.0f, level) * static_cast<float>(PA_VOLUME_NORM));
        // Levels above 1.0 are not cut to nominal; the bound here is the library's own maximum.
        auto const target = static_cast<pa_volume_t>(std::min<double>(raw, PA_VOLUME_MAX));
        pa_cvolume volume = with_balance_kept(current->volume, target);
        // Sets the loudest channel to the target and the others in proportion: 65536 and 32768
        // with target 32768 become 32768 and 16384.
        pa_cvolume_scale(&volume, target);
        // Addressed by index, so the change goes to the very device whose balance was just read.
        return m_connection->run_acknowledged([&](pa_context* context, pa_context_success_cb_t cb, void* data) {
            return m_flow == DataFlow::Render
                       ? pa_context_set_sink_volume_by_index(context, current->index, &volume, cb, data)
                       : pa_context_set_source_volume_by_index(context, current->index, &volume, cb, data);
        });
    }

    // Reports the switch alone: a device at level 0 does not count as muted.
    OsResult<bool> mute() override
    {
        auto current = state();
        if (!current.has_value())
            return os_error(current.error());
        return current->muted;
    }

    OsResult<void> set_mute(bool mute) override
    {
        // Needs nothing from the current state, so the device is addressed by name and one request
        // is enough.
        int const flag = mute ? 1 : 0;
        return m_connection->run_acknowledged([&](pa_context* context, pa_context_success_cb_t cb, void* data) {
            return m_flow == DataFlow::Render
                       ? pa_context_set_sink_mute_by_name(context, m_device.c_str(), flag, cb, data)
                       : pa_context_set_source_mute_by_name(context, m_device.c_str(), flag, cb, data);
        });
    }

private:
    // Scaling keeps the proportions between channels, but a volume whose channels are all
    // 0 has none left and comes back with every channel alike. So the volume is remembered
    // when it goes down to 0, and its proportions are used when it comes back up, unless the
    // device has meanwhile been set to something else or changed its channels.
    pa_cvolume with_balance_kept(pa_cvolume const& current, pa_volume_t target)
    {
        std::lock_guard lock(m_zeroed->mutex);
        auto const key = std::make_pair(m_flow, m_device);
        auto remembered = m_zeroed->volumes.find(key);
        pa_cvolume volume = current;
        // A device at 65536 and 32768 that was set to 0 now reads 0 and 0. Raising it to 0.5 picks
        // the remembered pair here, and the caller scales that to 32768 and 16384.
        if (pa_cvolume_is_muted(&current) && remembered != m_zeroed->volumes.end()
            && remembered->second.channels == current.channels)
            volume = remembered->second;
        if (target == PA_VOLUME_MUTED) {
            // Setting 0 a second time finds the device already at 0 and must not overwrite the
            // remembered balance with zeros.
            if (!pa_cvolume_is_muted(&current))
                m_zeroed->volumes[key] = current;
        } else {
            // Dropped on the way up, so that if another program later sets the device to 0, an
            // outdated balance is not brought back.
            m_zeroed->volumes.erase(key);
        }
        return volume;
    }

    std::unique_ptr<PulseConnection> m_connection;
    DataFlow m_flow;
    // Fixed at lookup: when the default device changes later, this handle stays with the old one.
    std::string m_device;
    // Shared ownership lets a handle outlive the host.
    std::shared_ptr<ZeroedBalances> m_zeroed;
};

}

PulseEndpointVolumeHost::PulseEndpointVolumeHost(std::chrono::milliseconds connect_limit)
    : m_connect_limit(connect_limit)
    , m_zeroed(std::make_shared<ZeroedBalances>())
{
}

tl::expected<std::unique_ptr<EndpointVolume>, EndpointLookupError> PulseEndpointVolumeHost::default_endpoint(
    DataFlow flow)
{
    auto connection = PulseConnection::connect("Parlavo volume", m_connect_limit);
    // The step tells the caller whether the server could not be reached or, as in the failures
    // below, the default device could not be found.
    if (!connection.has_value())
        return tl::unexpected(EndpointLookupError{EndpointLookupStep::Enumerator, connection.error()});

    auto not_found = [](std::string text) {
        return tl::unexpected(EndpointLookupError{EndpointLookupStep::DefaultEndpoint, std::move(text)});
    };
    DefaultNames names;
    auto asked = (*connection)->run([&](pa_context* context) {
        return pa_context_get_server_info(context, keep_default_names, &names);
    });
    if (!asked.has_value())
        return not_found(asked.error());
    std::string device = flow == DataFlow::Render ? names.sink : names.source;
    // No call failed here, so the library's text for a missing entity is used to match the other
    // errors.
    if (device.empty())
        return not_found(pa_strerror(PA_ERR_NOENTITY));

    // The handle takes over the connection used for the lookup, so no second one is opened.
    auto endpoint = std::make_unique<PulseEndpointVolume>(std::move(*connection), flow, std::move(device), m_zeroed);
    // The server may still name a device that has just gone away.
    auto present = endpoint->state();
    if (!present.has_value())
        return not_found(present.error());
    return endpoint;
}

}
