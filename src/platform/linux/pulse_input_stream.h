#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <pulse/stream.h>

#include "platform/audio_input.h"
#include "platform/linux/pulse_connection.h"

namespace parlavo::platform::linux {

// A record stream on one source, on a connection of its own, with the given channel
// layout (the server's default for the channel count when none). It is built paused; `start`
// lets the server deliver, and the data callback receives whole fragments of 10 ms whatever
// block sizes the server hands over. The data and error callbacks run on the connection's loop
// thread with its lock held; the destructor unhooks them under that lock, so none runs
// once it has returned. Created and destroyed on any thread but the loop's own.
class PulseInputStream final : public InputStream {
public:
    static OsResult<std::unique_ptr<PulseInputStream>> open(std::unique_ptr<PulseConnection> connection,
                                                            std::string const& source, StreamConfig const& config,
                                                            std::optional<pa_channel_map> const& channel_map,
                                                            DataCallback data_callback, ErrorCallback error_callback,
                                                            std::chrono::milliseconds limit);
    ~PulseInputStream() override;
    PulseInputStream(PulseInputStream const&) = delete;
    PulseInputStream& operator=(PulseInputStream const&) = delete;

    OsResult<void> start();

private:
    PulseInputStream(std::unique_ptr<PulseConnection> connection, DataCallback data_callback,
                     ErrorCallback error_callback);

    static void on_state(pa_stream* stream, void* self);
    static void on_read(pa_stream* stream, std::size_t bytes, void* self);
    void drain_readable();
    // Cuts what the server handed over into whole fragments, keeping a partial one for
    // the next block.
    void collect(std::uint8_t const* data, std::size_t bytes);
    void deliver(void const* data, std::size_t bytes);
    void report(std::string_view text, StreamFailure failure);

    std::unique_ptr<PulseConnection> m_connection;
    pa_stream* m_stream = nullptr;
    DataCallback m_data_callback;
    ErrorCallback m_error_callback;
    std::size_t m_fragment_bytes = 0;
    std::vector<std::uint8_t> m_partial;
};

}
