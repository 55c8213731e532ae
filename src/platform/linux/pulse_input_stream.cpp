#include "platform/linux/pulse_input_stream.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <mutex>
#include <type_traits>

#include <pulse/error.h>

#include "devlog/log.h"

namespace parlavo::platform::linux {

namespace {

constexpr std::string_view pulse_input_stream_log_target = "parlavo_lib::platform::linux::pulse_input_stream";

// Left to its default the server gathers up to two seconds before it hands recorded
// audio over, which would starve a sender that works in 20 ms steps and freeze the level
// meter. About 10 ms keeps both fed without waking the loop needlessly often. The server
// treats this as an upper bound only: when another program records the same source with
// a lower latency, the source runs in smaller blocks and every stream gets them as they
// come. Buffers are therefore delivered in fragments of exactly this duration, which the
// pre-roll's length and the level meter's window are counted in.
constexpr pa_usec_t fragment_usec = 10'000;

pa_sample_format_t pulse_format(DataCallback const& callback)
{
    return std::holds_alternative<I16DataCallback>(callback) ? PA_SAMPLE_S16NE : PA_SAMPLE_FLOAT32NE;
}

}

PulseInputStream::PulseInputStream(std::unique_ptr<PulseConnection> connection, DataCallback data_callback,
                                   ErrorCallback error_callback)
    : m_connection(std::move(connection))
    , m_data_callback(std::move(data_callback))
    , m_error_callback(std::move(error_callback))
{
}

OsResult<std::unique_ptr<PulseInputStream>> PulseInputStream::open(
    std::unique_ptr<PulseConnection> connection, std::string const& source, StreamConfig const& config,
    std::optional<pa_channel_map> const& channel_map, DataCallback data_callback, ErrorCallback error_callback,
    std::chrono::milliseconds limit)
{
    std::unique_ptr<PulseInputStream> stream(
        new PulseInputStream(std::move(connection), std::move(data_callback), std::move(error_callback)));
    PulseConnection& server = *stream->m_connection;
    // Declared after the stream, so it is released before an early return destroys it.
    std::unique_lock lock(server);

    pa_sample_spec const spec{pulse_format(stream->m_data_callback), config.sample_rate,
                              static_cast<std::uint8_t>(config.channels)};
    if (config.channels > PA_CHANNELS_MAX || !pa_sample_spec_valid(&spec))
        return os_error(pa_strerror(PA_ERR_INVALID));
    stream->m_fragment_bytes = std::max(pa_usec_to_bytes(fragment_usec, &spec), pa_frame_size(&spec));
    stream->m_partial.reserve(stream->m_fragment_bytes);
    stream->m_stream =
        pa_stream_new(server.context(), "Microphone", &spec, channel_map.has_value() ? &*channel_map : nullptr);
    if (!stream->m_stream)
        return os_error(server.last_error_text());
    pa_stream_set_state_callback(stream->m_stream, on_state, stream.get());
    pa_stream_set_read_callback(stream->m_stream, on_read, stream.get());

    pa_buffer_attr attributes;
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = static_cast<std::uint32_t>(-1);
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(stream->m_fragment_bytes);
    // When its source goes away the server would move the stream to another one, which
    // may be the monitor of the speakers: recording that would dictate whatever plays.
    // Pinned, the stream is ended instead and the capture opens the new default itself.
    auto const flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(stream->m_stream, source.c_str(), &attributes, flags) < 0)
        return os_error(server.last_error_text());

    pa_stream* raw = stream->m_stream;
    if (!server.wait_for([raw] { return pa_stream_get_state(raw) != PA_STREAM_CREATING; }, limit))
        return os_error("Timed out opening the input stream");
    if (pa_stream_get_state(raw) != PA_STREAM_READY)
        return os_error(server.last_error_text());
    return stream;
}

PulseInputStream::~PulseInputStream()
{
    if (!m_stream)
        return;
    std::lock_guard lock(*m_connection);
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_set_read_callback(m_stream, nullptr, nullptr);
    pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
}

OsResult<void> PulseInputStream::start()
{
    pa_stream* stream = m_stream;
    auto uncorked = m_connection->run([stream](pa_context*) { return pa_stream_cork(stream, 0, nullptr, nullptr); });
    if (!uncorked.has_value())
        return uncorked;
    std::lock_guard lock(*m_connection);
    if (pa_stream_get_state(m_stream) != PA_STREAM_READY)
        return os_error(m_connection->last_error_text());
    return {};
}

void PulseInputStream::on_state(pa_stream* stream, void* self)
{
    auto* owner = static_cast<PulseInputStream*>(self);
    owner->m_connection->signal();
    // Failures while opening are answered by `open`; the destructor unhooks this callback
    // before it disconnects, so a termination seen here was not asked for.
    pa_stream_state_t const state = pa_stream_get_state(stream);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
        owner->report(owner->m_connection->last_error_text(), StreamFailure::Lost);
}

void PulseInputStream::on_read(pa_stream*, std::size_t, void* self)
{
    static_cast<PulseInputStream*>(self)->drain_readable();
}

void PulseInputStream::drain_readable()
{
    for (;;) {
        std::size_t const readable = pa_stream_readable_size(m_stream);
        if (readable == static_cast<std::size_t>(-1) || readable == 0)
            return;
        void const* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(m_stream, &data, &bytes) < 0) {
            report(m_connection->last_error_text(), StreamFailure::Passing);
            return;
        }
        if (bytes == 0)
            return;
        // A null pointer with a length marks a hole: nothing was recorded there.
        if (data)
            collect(static_cast<std::uint8_t const*>(data), bytes);
        pa_stream_drop(m_stream);
    }
}

void PulseInputStream::collect(std::uint8_t const* data, std::size_t bytes)
{
    if (!m_partial.empty()) {
        std::size_t const missing = m_fragment_bytes - m_partial.size();
        std::size_t const taken = std::min(missing, bytes);
        m_partial.insert(m_partial.end(), data, data + taken);
        data += taken;
        bytes -= taken;
        if (m_partial.size() < m_fragment_bytes)
            return;
        deliver(m_partial.data(), m_partial.size());
        m_partial.clear();
    }
    // Whole fragments go straight from the server's block, without a copy.
    for (; bytes >= m_fragment_bytes; data += m_fragment_bytes, bytes -= m_fragment_bytes)
        deliver(data, m_fragment_bytes);
    m_partial.assign(data, data + bytes);
}

void PulseInputStream::deliver(void const* data, std::size_t bytes)
{
    // The callback is our own code, but an exception must not unwind into libpulse.
    try {
        std::visit(
            [&](auto const& callback) {
                using Callback = std::decay_t<decltype(callback)>;
                using Sample = std::conditional_t<std::is_same_v<Callback, I16DataCallback>, std::int16_t, float>;
                callback(std::span<Sample const>(static_cast<Sample const*>(data), bytes / sizeof(Sample)));
            },
            m_data_callback);
    } catch (std::exception const& error) {
        PLOG_ERROR(pulse_input_stream_log_target, "Input data callback failed: {}", error.what());
    } catch (...) {
        PLOG_ERROR(pulse_input_stream_log_target, "Input data callback failed");
    }
}

void PulseInputStream::report(std::string_view text, StreamFailure failure)
{
    try {
        if (m_error_callback)
            m_error_callback(text, failure);
    } catch (...) {
        PLOG_ERROR(pulse_input_stream_log_target, "Input error callback failed on: {}", text);
    }
}

}
