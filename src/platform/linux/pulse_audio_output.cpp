/*
 * Plays queued sample sources through libpulse's pull model. Opening the output makes the
 * connection, a playback stream is created on it for each sink, and `append` queues sources that
 * `fill` copies into the server's buffer. `fill` runs from the server's write callback and
 * directly from `append`, in both cases under the connection's loop lock, which guards the queue.
 * `wait_end` sleeps on the same lock until `fill` has emptied the queue, then has the server drain
 * what it still holds.
 */
#include "platform/linux/pulse_audio_output.h"

#include <deque>
#include <mutex>

#include <pulse/stream.h>

namespace parlavo::platform::linux {

namespace {

// Becomes the target buffer length in bytes: at a rate of 48000, for example, 40 ms of mono float
// is 1920 samples, or 7680 bytes.
constexpr std::chrono::microseconds buffered_time{40'000};

class PulsePlaybackSink final : public PlaybackSink {
public:
    // Takes over the caller's reference to the stream. The caller holds the loop lock.
    PulsePlaybackSink(std::shared_ptr<PulseConnection> connection, pa_stream* stream, PulseAudioOutput::Limits limits)
        : m_connection(std::move(connection))
        , m_stream(stream)
        , m_limits(limits)
    {
        pa_stream_set_write_callback(m_stream, on_writable, this);
    }

    ~PulsePlaybackSink() override
    {
        // The loop lock is recursive, so this also works when `playback_sink_new` fails and
        // destroys the sink while still holding it.
        std::lock_guard lock(*m_connection);
        // Callbacks go first, because disconnecting changes the stream's state and must not call
        // back into a sink that is being destroyed.
        pa_stream_set_write_callback(m_stream, nullptr, nullptr);
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
    }

    // Sources play in the order they were appended. Their `next` runs under the loop lock, here or
    // on the loop thread, so a slow source holds up the whole connection.
    void append(std::unique_ptr<SampleSource> source) override
    {
        std::lock_guard lock(*m_connection);
        m_sources.push_back(std::move(source));
        // The server asked for data before there was any; it will not ask again.
        fill();
    }

    // Waits in two phases, each with the full `play_out` limit, so the default 5 s can add up to
    // 10 s. A timeout or a broken stream just ends the wait.
    void wait_end() override
    {
        std::lock_guard lock(*m_connection);
        // An empty queue means the last sample was handed over, not that it was heard; the drain
        // below covers the rest.
        bool const written =
            m_connection->wait_for([this] { return m_sources.empty() || !stream_good(); }, m_limits.play_out);
        if (!written || !stream_good())
            return;
        pa_operation* drain = pa_stream_drain(m_stream, nullptr, nullptr);
        if (!drain)
            return;
        // Without this signal the wait below would not notice the end of the drain until something
        // else woke it.
        pa_operation_set_state_callback(
            drain, [](pa_operation*, void* connection) { static_cast<PulseConnection*>(connection)->signal(); },
            m_connection.get());
        bool const drained = m_connection->wait_for(
            [drain] { return pa_operation_get_state(drain) != PA_OPERATION_RUNNING; }, m_limits.play_out);
        // Unhooked before the cancel, which is itself a state change.
        pa_operation_set_state_callback(drain, nullptr, nullptr);
        if (!drained)
            pa_operation_cancel(drain);
        pa_operation_unref(drain);
    }

private:
    bool stream_good() const { return PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream)); }

    // The byte count is ignored, since `fill` asks for the writable size itself and can so be
    // shared with `append`.
    static void on_writable(pa_stream*, size_t, void* self) { static_cast<PulsePlaybackSink*>(self)->fill(); }

    // Loop lock held: writes as many samples as the server takes now.
    void fill()
    {
        // The library returns the size -1 for an error.
        size_t writable = pa_stream_writable_size(m_stream);
        if (m_sources.empty() || writable == 0 || writable == static_cast<size_t>(-1))
            return;
        void* buffer = nullptr;
        // On return `writable` holds the size of the buffer granted, which may be smaller than
        // asked for, so the capacity is taken from it.
        if (pa_stream_begin_write(m_stream, &buffer, &writable) < 0 || !buffer)
            return;
        auto* samples = static_cast<float*>(buffer);
        size_t const capacity = writable / sizeof(float);
        size_t count = 0;
        // Sources follow each other without a gap: with room for 1920 samples and a first source
        // that ends after 500, the second starts at index 500 of the same buffer. A source whose
        // last sample just fills the buffer stays queued until the next call finds it ended.
        while (count < capacity && !m_sources.empty()) {
            std::optional<float> sample = m_sources.front()->next();
            if (!sample) {
                m_sources.pop_front();
                continue;
            }
            samples[count++] = *sample;
        }
        // Happens when every queued source had already ended. A buffer that was begun has to be
        // written or given back.
        if (count == 0)
            pa_stream_cancel_write(m_stream);
        else
            pa_stream_write(m_stream, buffer, count * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
        // Wakes `wait_end`.
        if (m_sources.empty())
            m_connection->signal();
    }

    // Shared with the output stream, so a sink keeps working after that is gone. As a member it is
    // released after the destructor body has let go of the stream.
    std::shared_ptr<PulseConnection> m_connection;
    pa_stream* m_stream;
    PulseAudioOutput::Limits m_limits;
    std::deque<std::unique_ptr<SampleSource>> m_sources;  // guarded by the loop lock
};

class PulseOutputStream final : public OutputStream {
public:
    PulseOutputStream(std::shared_ptr<PulseConnection> connection, PulseAudioOutput::Limits limits)
        : m_connection(std::move(connection))
        , m_limits(limits)
    {
    }

    OsResult<std::unique_ptr<PlaybackSink>> playback_sink_new() override
    {
        pa_sample_spec const spec{PA_SAMPLE_FLOAT32NE, playback_sample_rate, 1};
        // Declared before the sink, so a failed return destroys the sink with the lock still held.
        // `wait_for` gives the lock up while it sleeps.
        std::lock_guard lock(*m_connection);
        pa_stream* stream = pa_stream_new(m_connection->context(), "Parlavo sound", &spec, nullptr);
        if (!stream)
            return os_error(m_connection->last_error_text());
        // From here the sink owns the stream and releases it on every path.
        auto sink = std::make_unique<PulsePlaybackSink>(m_connection, stream, m_limits);
        pa_stream_set_state_callback(
            stream, [](pa_stream*, void* connection) { static_cast<PulseConnection*>(connection)->signal(); },
            m_connection.get());
        // Left to its defaults the server buffers two seconds, and a short chime is heard
        // late and its end awaited for as long.
        pa_buffer_attr buffer{};
        // The value -1 leaves a field to the server.
        buffer.maxlength = static_cast<std::uint32_t>(-1);
        buffer.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(buffered_time.count(), &spec));
        buffer.prebuf = static_cast<std::uint32_t>(-1);
        buffer.minreq = static_cast<std::uint32_t>(-1);
        buffer.fragsize = static_cast<std::uint32_t>(-1);
        if (pa_stream_connect_playback(stream, nullptr, &buffer, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0)
            return os_error(m_connection->last_error_text());
        // A failed stream also ends the wait, so its error is reported at once and not as a
        // timeout.
        auto settled = [stream] {
            pa_stream_state_t const state = pa_stream_get_state(stream);
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        };
        if (!m_connection->wait_for(settled, m_limits.stream_ready))
            return os_error("Timed out opening a playback stream");
        if (pa_stream_get_state(stream) != PA_STREAM_READY)
            return os_error(m_connection->last_error_text());
        return sink;
    }

private:
    std::shared_ptr<PulseConnection> m_connection;
    PulseAudioOutput::Limits m_limits;
};

}

PulseAudioOutput::PulseAudioOutput(Limits limits)
    : m_limits(limits)
{
}

// Connects right away, so an unreachable server is reported here and not at the first sound.
OsResult<std::unique_ptr<OutputStream>> PulseAudioOutput::open_default_output()
{
    auto connection = PulseConnection::connect("Parlavo sounds", m_limits.connect);
    if (!connection.has_value())
        return os_error(connection.error());
    return std::make_unique<PulseOutputStream>(std::move(*connection), m_limits);
}

}
