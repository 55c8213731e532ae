/*
 * Helpers for tests that run against a real PulseAudio server. Two of the classes change the
 * server for as long as an object lives, by a loaded module or another default source, and put it
 * back in their destructors. The others observe: which sources this program records from, and how
 * large the blocks are that a low-latency stream receives. Problems with the server are reported
 * as GoogleTest failures, and the caller gets null, false or an empty list and has to check for
 * it.
 */
#include "sound_server.h"

#include <map>
#include <mutex>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>
#include <pulse/introspect.h>
#include <pulse/proplist.h>

#include "support/pulse_server.h"

namespace parlavo::audio::test {

namespace {

using platform::linux::PulseConnection;

// Opens a connection of its own for each query. Returns null after recording a failure when the
// server can't be reached.
std::unique_ptr<PulseConnection> inspector()
{
    auto connection = PulseConnection::connect("Parlavo test inspector");
    EXPECT_TRUE(connection.has_value()) << (connection.has_value() ? "" : connection.error());
    return connection.has_value() ? std::move(*connection) : nullptr;
}

}

// The returned object owns the module and unloads it when destroyed. Null means that loading
// failed and the test is already marked as failed.
std::unique_ptr<ServerModule> ServerModule::load(std::string const& name, std::string const& arguments)
{
    auto const loaded = testing::load_pulse_module(name, arguments);
    if (!loaded.has_value()) {
        ADD_FAILURE() << "cannot load " << name << " " << arguments << ": " << loaded.error();
        return nullptr;
    }
    return std::unique_ptr<ServerModule>(new ServerModule(*loaded));
}

ServerModule::ServerModule(std::uint32_t index)
    : m_index(index)
{
}

// Does nothing after an explicit unload(), which has emptied the index.
ServerModule::~ServerModule()
{
    if (m_index)
        unload();
}

// Returns false both when the module was already unloaded and when the server refuses, but only a
// refusal fails the test.
bool ServerModule::unload()
{
    if (!m_index)
        return false;
    std::uint32_t const index = *m_index;
    // Cleared before the request, so a refused unload isn't tried a second time by the destructor.
    m_index.reset();
    auto const unloaded = testing::unload_pulse_module(index);
    EXPECT_TRUE(unloaded.has_value()) << "module " << index << ": " << (unloaded.has_value() ? "" : unloaded.error());
    return unloaded.has_value();
}

// Remembers the current default before changing it. If it can't be read, the default is left as it
// is, since there would be no way back.
DefaultSource::DefaultSource(std::string const& source)
{
    auto previous = testing::default_pulse_source();
    EXPECT_TRUE(previous.has_value()) << (previous.has_value() ? "" : previous.error());
    if (!previous.has_value())
        return;
    m_previous = std::move(*previous);
    auto const set = testing::set_default_pulse_source(source);
    EXPECT_TRUE(set.has_value()) << "default source " << source << ": " << (set.has_value() ? "" : set.error());
}

// An empty name means there is nothing to go back to.
DefaultSource::~DefaultSource()
{
    if (m_previous.empty())
        return;
    auto const set = testing::set_default_pulse_source(m_previous);
    EXPECT_TRUE(set.has_value()) << "default source " << m_previous << ": " << (set.has_value() ? "" : set.error());
}

// Gives one entry per recording stream, so two streams on the same source list its name twice. A
// stream carries only the index of its source, hence the first query, which maps indices to names.
std::vector<std::string> our_recording_sources()
{
    auto connection = inspector();
    if (!connection)
        return {};
    // The callbacks write here through a plain pointer, which relies on run() returning only after
    // the server has finished answering.
    std::map<std::uint32_t, std::string> sources;
    auto listed = connection->run([&](pa_context* context) {
        return pa_context_get_source_info_list(
            context,
            [](pa_context*, pa_source_info const* info, int eol, void* data) {
                // PulseAudio calls this once per source with eol at 0, then once more with a
                // nonzero eol and no info to mark the end or an error.
                if (eol == 0 && info)
                    (*static_cast<std::map<std::uint32_t, std::string>*>(data))[info->index] = info->name;
            },
            &sources);
    });
    EXPECT_TRUE(listed.has_value());
    std::vector<std::uint32_t> indices;
    listed = connection->run([&](pa_context* context) {
        return pa_context_get_source_output_info_list(
            context,
            [](pa_context*, pa_source_output_info const* info, int eol, void* data) {
                if (eol != 0 || !info)
                    return;
                // The property may be missing, in which case the result is null and the stream
                // isn't ours.
                char const* name = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_NAME);
                if (name && std::string_view(name) == capture_client_name)
                    static_cast<std::vector<std::uint32_t>*>(data)->push_back(info->source);
            },
            &indices);
    });
    EXPECT_TRUE(listed.has_value());
    std::vector<std::string> names;
    // A source that appeared after the first query has no name yet and is shown by number, such as
    // "#7". Checking first keeps the lookup from inserting an empty name.
    for (std::uint32_t index : indices)
        names.push_back(sources.contains(index) ? sources[index] : "#" + std::to_string(index));
    return names;
}

// Checks about every 10 ms. The condition is tested before the deadline, so it gets at least one
// try even with a limit of 0.
bool eventually(std::function<bool()> const& done, std::chrono::milliseconds limit)
{
    auto const deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::unique_ptr<LowLatencyRecorder> LowLatencyRecorder::start(std::string const& source,
                                                              std::chrono::microseconds latency)
{
    auto connection = PulseConnection::connect("Parlavo test low-latency recorder");
    if (!connection.has_value()) {
        ADD_FAILURE() << connection.error();
        return nullptr;
    }
    std::unique_ptr<LowLatencyRecorder> recorder(new LowLatencyRecorder(std::move(*connection)));
    PulseConnection& server = *recorder->m_connection;
    // PulseAudio objects may be used only under this lock while the loop thread runs. It is
    // declared after the recorder, so an early return releases it before the recorder's destructor
    // takes it again.
    std::unique_lock lock(server);
    pa_sample_spec const spec{PA_SAMPLE_FLOAT32NE, 48000, 1};
    recorder->m_stream = pa_stream_new(server.context(), "Low-latency recording", &spec, nullptr);
    if (!recorder->m_stream) {
        ADD_FAILURE() << server.last_error_text();
        return nullptr;
    }
    pa_stream_set_read_callback(recorder->m_stream, on_read, recorder.get());
    // Wakes wait_for() below, so that it looks at the stream's state again.
    pa_stream_set_state_callback(
        recorder->m_stream,
        [](pa_stream*, void* self) { static_cast<LowLatencyRecorder*>(self)->m_connection->signal(); }, recorder.get());
    pa_buffer_attr attributes{};
    // The largest value leaves a setting to the server. Only fragsize is chosen here.
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = static_cast<std::uint32_t>(-1);
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = static_cast<std::uint32_t>(-1);
    // The block size in bytes for the wanted latency: 10 ms at 48000 mono samples of 4 bytes gives
    // 1920.
    attributes.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(latency.count(), &spec));
    // The flag asks the server to adapt the latency of the source itself, not just the size of the
    // blocks handed over.
    if (pa_stream_connect_record(recorder->m_stream, source.c_str(), &attributes, PA_STREAM_ADJUST_LATENCY) < 0) {
        ADD_FAILURE() << server.last_error_text();
        return nullptr;
    }
    pa_stream* stream = recorder->m_stream;
    bool const ready = server.wait_for([stream] { return pa_stream_get_state(stream) != PA_STREAM_CREATING; },
                                       std::chrono::seconds(5));
    // The wait also ends when the stream fails, so leaving the creating state isn't enough.
    if (!ready || pa_stream_get_state(stream) != PA_STREAM_READY) {
        ADD_FAILURE() << "the low-latency recorder did not start: " << server.last_error_text();
        return nullptr;
    }
    return recorder;
}

LowLatencyRecorder::LowLatencyRecorder(std::unique_ptr<PulseConnection> connection)
    : m_connection(std::move(connection))
{
}

// The callbacks are removed first, because the loop thread could otherwise still call into an
// object that is being destroyed.
LowLatencyRecorder::~LowLatencyRecorder()
{
    if (!m_stream)
        return;
    std::lock_guard lock(*m_connection);
    pa_stream_set_read_callback(m_stream, nullptr, nullptr);
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
}

// Runs on the loop thread, which already holds the lock. Only block sizes are kept. Each block has
// to be dropped before the next can be peeked, and a gap in the recording, which has a size but no
// data, counts too.
void LowLatencyRecorder::on_read(pa_stream* stream, std::size_t, void* self)
{
    auto* recorder = static_cast<LowLatencyRecorder*>(self);
    void const* data = nullptr;
    std::size_t bytes = 0;
    while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
        recorder->m_largest = std::max(recorder->m_largest, bytes);
        pa_stream_drop(stream);
    }
}

std::size_t LowLatencyRecorder::largest_block() const
{
    // The loop thread may be updating the value at this moment.
    std::lock_guard lock(*m_connection);
    return m_largest;
}

}
