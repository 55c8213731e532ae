#include "platform/linux/pulse_audio_host.h"

#include <pulse/error.h>
#include <pulse/introspect.h>

#include "devlog/log.h"
#include "platform/linux/pulse_input_stream.h"

namespace parlavo::platform::linux {

namespace {

constexpr std::string_view pulse_audio_host_log_target = "parlavo_lib::platform::linux::pulse_audio_host";
// The name the server shows for our connections, streams included.
constexpr char const* microphone_client_name = "Parlavo microphone";

struct SourceRecord {
    std::string name;
    std::string description;
    pa_sample_spec spec;
    pa_channel_map channel_map;
    bool monitor;
};

void keep_sources(pa_context*, pa_source_info const* info, int eol, void* data)
{
    if (eol != 0 || !info)
        return;
    static_cast<std::vector<SourceRecord>*>(data)->push_back(
        SourceRecord{info->name ? info->name : "", info->description ? info->description : "", info->sample_spec,
                     info->channel_map, info->monitor_of_sink != PA_INVALID_INDEX});
}

void keep_default_source(pa_context*, pa_server_info const* info, void* data)
{
    if (info && info->default_source_name)
        *static_cast<std::string*>(data) = info->default_source_name;
}

OsResult<SourceRecord> source_by_name(PulseConnection& connection, std::string const& name)
{
    std::vector<SourceRecord> found;
    auto asked = connection.run([&](pa_context* context) {
        return pa_context_get_source_info_by_name(context, name.c_str(), keep_sources, &found);
    });
    if (!asked.has_value())
        return os_error(asked.error());
    if (found.empty())
        return os_error(connection.last_error_text());
    return found.front();
}

OsResult<SourceRecord> lookup_source(std::chrono::milliseconds connect_limit, std::string const& name)
{
    auto connection = PulseConnection::connect(microphone_client_name, connect_limit);
    if (!connection.has_value())
        return os_error(connection.error());
    return source_by_name(**connection, name);
}

}

PulseAudioHost::PulseAudioHost(std::chrono::milliseconds connect_limit)
    : m_connect_limit(connect_limit)
{
}

OsResult<std::unique_ptr<PulseConnection>> PulseAudioHost::connect() const
{
    return PulseConnection::connect(microphone_client_name, m_connect_limit);
}

std::optional<InputDevice> PulseAudioHost::default_input_device()
{
    auto connection = connect();
    if (!connection.has_value()) {
        PLOG_WARN(pulse_audio_host_log_target, "Cannot reach the sound server: {}", connection.error());
        return std::nullopt;
    }
    std::string name;
    auto asked = (*connection)->run([&](pa_context* context) {
        return pa_context_get_server_info(context, keep_default_source, &name);
    });
    if (!asked.has_value() || name.empty())
        return std::nullopt;
    // With no microphone the server falls back to the monitor of an output device;
    // recording that would send whatever the speakers play, so there is no input then.
    auto source = source_by_name(**connection, name);
    if (!source.has_value() || source->monitor)
        return std::nullopt;
    return InputDevice{name};
}

OsResult<std::string> PulseAudioHost::device_name(InputDevice const& device)
{
    auto source = lookup_source(m_connect_limit, device.id);
    if (!source.has_value())
        return os_error(source.error());
    return source->description;
}

OsResult<InputConfig> PulseAudioHost::default_input_config(InputDevice const& device)
{
    auto source = lookup_source(m_connect_limit, device.id);
    if (!source.has_value())
        return os_error(source.error());
    // The server converts to whatever a stream asks for; float keeps the device's
    // resolution whatever it is.
    return InputConfig{source->spec.rate, source->spec.channels, SampleFormat::F32};
}

OsResult<std::vector<InputDevice>> PulseAudioHost::input_devices()
{
    auto connection = connect();
    if (!connection.has_value())
        return os_error(connection.error());
    std::vector<SourceRecord> sources;
    auto asked = (*connection)->run([&](pa_context* context) {
        return pa_context_get_source_info_list(context, keep_sources, &sources);
    });
    if (!asked.has_value())
        return os_error(asked.error());
    std::vector<InputDevice> devices;
    for (auto const& source : sources) {
        if (!source.monitor)
            devices.push_back(InputDevice{source.name});
    }
    return devices;
}

OsResult<std::vector<InputConfigRange>> PulseAudioHost::supported_input_configs(InputDevice const& device)
{
    auto source = lookup_source(m_connect_limit, device.id);
    if (!source.has_value())
        return os_error(source.error());
    // The server resamples a stream to any rate it supports.
    auto const channels = static_cast<std::uint16_t>(source->spec.channels);
    return std::vector<InputConfigRange>{
        {channels, 1, PA_RATE_MAX, SampleFormat::F32},
        {channels, 1, PA_RATE_MAX, SampleFormat::I16},
    };
}

OsResult<std::unique_ptr<InputStream>> PulseAudioHost::build_input_stream(InputDevice const& device,
                                                                          StreamConfig const& config,
                                                                          DataCallback data_callback,
                                                                          ErrorCallback error_callback)
{
    auto connection = connect();
    if (!connection.has_value())
        return os_error(connection.error());
    auto source = source_by_name(**connection, device.id);
    if (!source.has_value())
        return os_error(source.error());
    // Recorded with the source's own channel positions: the server maps channels by
    // position, and the channels of a microphone array (aux0, aux1...) match none of a
    // default stereo layout, which would leave the stream silent. Another channel count
    // gets the server's default layout for it.
    std::optional<pa_channel_map> layout;
    if (source->channel_map.channels == config.channels)
        layout = source->channel_map;
    auto stream = PulseInputStream::open(std::move(*connection), device.id, config, layout, std::move(data_callback),
                                         std::move(error_callback), m_connect_limit);
    if (!stream.has_value())
        return os_error(stream.error());
    return std::unique_ptr<InputStream>(std::move(*stream));
}

OsResult<void> PulseAudioHost::play_stream(InputStream& stream)
{
    // Streams of this host are the only ones handed to it.
    return static_cast<PulseInputStream&>(stream).start();
}

}
