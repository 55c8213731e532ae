#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <pulse/stream.h>

#include "platform/linux/pulse_connection.h"

// Changes to the test environment's private sound server that a test makes and undoes:
// devices that come and go, another program recording at the same time. Everything here
// runs on the test's thread; failures are reported as test failures where they happen.
namespace parlavo::audio::test {

// The name our capture's connections carry on the server.
inline constexpr char const* capture_client_name = "Parlavo microphone";

// A module loaded for one test, unloaded when the test is done with it or at the latest
// when the object goes; unloading a source module is how a test unplugs a device.
class ServerModule {
public:
    static std::unique_ptr<ServerModule> load(std::string const& name, std::string const& arguments);
    ~ServerModule();
    ServerModule(ServerModule const&) = delete;
    ServerModule& operator=(ServerModule const&) = delete;

    bool unload();

private:
    explicit ServerModule(std::uint32_t index);

    std::optional<std::uint32_t> m_index;
};

// Makes `source` the server's default input for the life of the object, then gives the
// role back to the one that held it.
class DefaultSource {
public:
    explicit DefaultSource(std::string const& source);
    ~DefaultSource();
    DefaultSource(DefaultSource const&) = delete;
    DefaultSource& operator=(DefaultSource const&) = delete;

private:
    std::string m_previous;
};

// The sources that our capture's record streams are connected to, by name, one entry per
// stream.
std::vector<std::string> our_recording_sources();

// Whether `done` holds within `limit`, polled every 10 ms.
bool eventually(std::function<bool()> const& done, std::chrono::milliseconds limit);

// Another program recording `source` with a tiny latency. The server then runs the source
// in blocks of about that size and hands every recording stream of it such small blocks.
class LowLatencyRecorder {
public:
    static std::unique_ptr<LowLatencyRecorder> start(std::string const& source, std::chrono::microseconds latency);
    ~LowLatencyRecorder();
    LowLatencyRecorder(LowLatencyRecorder const&) = delete;
    LowLatencyRecorder& operator=(LowLatencyRecorder const&) = delete;

    // The largest block the server has handed this recorder, in bytes of 48 kHz mono
    // floats.
    std::size_t largest_block() const;

private:
    explicit LowLatencyRecorder(std::unique_ptr<platform::linux::PulseConnection> connection);
    static void on_read(pa_stream* stream, std::size_t bytes, void* self);

    std::unique_ptr<platform::linux::PulseConnection> m_connection;
    pa_stream* m_stream = nullptr;
    std::size_t m_largest = 0;
};

}
