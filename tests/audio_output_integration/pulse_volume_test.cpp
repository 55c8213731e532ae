/*
 * Checks the PulseAudio endpoint volume and the audio functions built on it against a running
 * sound server. The fixture saves level and mute of the default source and sink before a test and
 * writes them back afterwards. Tests fetch a new endpoint for each read or write, so no result
 * rests on state kept in one endpoint object. The last test needs no server: it points the library
 * at a missing socket and checks the error texts that come up through the layers.
 */
#include <cstdlib>

#include <gtest/gtest.h>
#include <pulse/introspect.h>

#include "audio/volume.h"
#include "platform/linux/pulse_connection.h"
#include "platform/linux/pulse_endpoint_volume.h"
#include "support/log_capture.h"

namespace parlavo::platform::linux {
namespace {

using namespace std::chrono_literals;

// Runs against the private sound server of the test environment, restoring the default
// devices as they were found.
class PulseEndpointVolume : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("PULSE_SERVER"))
            GTEST_SKIP() << "PULSE_SERVER is not set: no test sound server";
        for (DataFlow flow : {DataFlow::Capture, DataFlow::Render}) {
            auto endpoint = endpoint_of(flow);
            // When SetUp skips, this list stays empty, and TearDown, which GoogleTest still runs,
            // has nothing to restore.
            m_saved.push_back({flow, endpoint->master_volume_scalar().value(), endpoint->mute().value()});
        }
    }

    void TearDown() override
    {
        for (auto const& saved : m_saved) {
            auto endpoint = endpoint_of(saved.flow);
            EXPECT_TRUE(endpoint->set_master_volume_scalar(saved.level).has_value());
            EXPECT_TRUE(endpoint->set_mute(saved.muted).has_value());
        }
    }

    std::unique_ptr<EndpointVolume> endpoint_of(DataFlow flow)
    {
        auto endpoint = m_host.default_endpoint(flow);
        // A missing device only records a failure here, and the caller gets a null pointer.
        EXPECT_TRUE(endpoint.has_value()) << (endpoint.has_value() ? "" : endpoint.error().text);
        return endpoint.has_value() ? std::move(*endpoint) : nullptr;
    }

    PulseEndpointVolumeHost m_host;

private:
    struct Saved {
        DataFlow flow;
        float level;
        bool muted;
    };
    std::vector<Saved> m_saved;
};

TEST_F(PulseEndpointVolume, SetsAndReadsBackLevelAndMute)
{
    for (DataFlow flow : {DataFlow::Capture, DataFlow::Render}) {
        SCOPED_TRACE(flow == DataFlow::Capture ? "source" : "sink");
        for (float level : {0.35f, 1.0f, 0.0f}) {
            ASSERT_TRUE(endpoint_of(flow)->set_master_volume_scalar(level).has_value());
            // The server keeps volumes as integers, so a level such as 0.35 may come back slightly
            // rounded; hence the tolerance.
            EXPECT_NEAR(endpoint_of(flow)->master_volume_scalar().value(), level, 1e-4);
        }
        for (bool muted : {true, false}) {
            ASSERT_TRUE(endpoint_of(flow)->set_mute(muted).has_value());
            EXPECT_EQ(endpoint_of(flow)->mute().value(), muted);
        }
    }
}

TEST_F(PulseEndpointVolume, SilencesAndRestoresTheSpeakers)
{
    struct Case {
        std::string_view name;
        float level;
        bool muted;
    };
    // The server amplifies beyond full scale on request; such a level comes back as it was.
    Case const cases[] = {
        {"unmuted", 0.5f, false},
        {"already muted", 0.5f, true},
        {"amplified", 1.5f, false},
        {"amplified to an uneven level", 1.2345f, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(endpoint_of(DataFlow::Render)->set_master_volume_scalar(c.level).has_value());
        ASSERT_TRUE(endpoint_of(DataFlow::Render)->set_mute(c.muted).has_value());

        auto saved = audio::silence_system_output(m_host);
        ASSERT_TRUE(saved.has_value());
        EXPECT_NEAR(saved->level, c.level, 1e-4);
        EXPECT_EQ(saved->muted, c.muted);
        // Zero needs no tolerance, since it is exactly PA_VOLUME_MUTED on the server. The device
        // must be both at zero and muted, also in the case that was muted before.
        EXPECT_EQ(endpoint_of(DataFlow::Render)->master_volume_scalar().value(), 0.0f);
        EXPECT_TRUE(endpoint_of(DataFlow::Render)->mute().value());

        audio::restore_system_output(m_host, *saved);
        // Compared exactly, and with the level that silencing reported rather than with c.level.
        // For 1.2345 the reported value may already be rounded, but writing it back has to give
        // the same reading, or repeated silencing would make the volume drift.
        EXPECT_EQ(endpoint_of(DataFlow::Render)->master_volume_scalar().value(), saved->level);
        EXPECT_EQ(endpoint_of(DataFlow::Render)->mute().value(), c.muted);
    }
}

// At level 0 every channel of a device reads 0 and its balance is gone from the server;
// raising the level again must not turn a quiet channel up to the loud one's level.
TEST_F(PulseEndpointVolume, SilencingKeepsTheSpeakersChannelBalance)
{
    // A second connection of the test's own reads and sets single channels, which the endpoint
    // interface with its one level per device cannot show.
    auto connection = PulseConnection::connect("Parlavo test inspector");
    ASSERT_TRUE(connection.has_value());
    auto set_channels = [&](pa_volume_t left, pa_volume_t right) {
        pa_cvolume volume;
        pa_cvolume_init(&volume);
        volume.channels = 2;
        volume.values[0] = left;
        volume.values[1] = right;
        return (*connection)->run_acknowledged([&](pa_context* context, pa_context_success_cb_t done, void* data) {
            return pa_context_set_sink_volume_by_name(context, "parlavo_speakers", &volume, done, data);
        });
    };
    auto channels = [&] {
        std::vector<pa_volume_t> values;
        auto read = (*connection)->run([&](pa_context* context) {
            return pa_context_get_sink_info_by_name(
                context, "parlavo_speakers",
                [](pa_context*, pa_sink_info const* info, int eol, void* data) {
                    // PulseAudio calls this once for the sink with eol 0 and once more at the end
                    // of the list with no info. The info is valid only during the call, so the
                    // channel values are copied out. For an unknown sink the vector stays empty
                    // and the comparisons below fail.
                    if (eol == 0 && info)
                        *static_cast<std::vector<pa_volume_t>*>(data) =
                            std::vector<pa_volume_t>(info->volume.values, info->volume.values + info->volume.channels);
                },
                &values);
        });
        EXPECT_TRUE(read.has_value());
        return values;
    };
    // With PA_VOLUME_NORM at 65536 this gives 98304 on the left and 49152 on the right, a balance
    // of two to one. Writing a single level of 1.5 to both channels after silencing would lose it.
    ASSERT_TRUE(set_channels(PA_VOLUME_NORM * 3 / 2, PA_VOLUME_NORM * 3 / 4).has_value());

    auto saved = audio::silence_system_output(m_host);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(channels(), (std::vector<pa_volume_t>{PA_VOLUME_MUTED, PA_VOLUME_MUTED}));
    audio::restore_system_output(m_host, *saved);

    EXPECT_EQ(channels(), (std::vector<pa_volume_t>{PA_VOLUME_NORM * 3 / 2, PA_VOLUME_NORM * 3 / 4}));
    // The fixture restores one level per device, which does not bring back equal channels, so the
    // balance is evened out here before later tests use the sink.
    ASSERT_TRUE(set_channels(PA_VOLUME_NORM, PA_VOLUME_NORM).has_value());
}

TEST_F(PulseEndpointVolume, RaisesAndUnmutesTheMicrophone)
{
    // Starts both too quiet and muted, so that one call has to correct both: 0.2 is lifted to 0.6
    // and the mute is removed.
    ASSERT_TRUE(endpoint_of(DataFlow::Capture)->set_master_volume_scalar(0.2f).has_value());
    ASSERT_TRUE(endpoint_of(DataFlow::Capture)->set_mute(true).has_value());

    EXPECT_TRUE(audio::ensure_mic_level(m_host).has_value());

    EXPECT_NEAR(endpoint_of(DataFlow::Capture)->master_volume_scalar().value(), 0.6f, 1e-4);
    EXPECT_FALSE(endpoint_of(DataFlow::Capture)->mute().value());
}

// Points the library at a server that is not there for the life of the object.
class UnreachableServer {
public:
    UnreachableServer()
    {
        if (char const* server = std::getenv("PULSE_SERVER"))
            m_saved = server;
        setenv("PULSE_SERVER", "unix:/nonexistent/parlavo-test/native", 1);
    }
    ~UnreachableServer()
    {
        // An empty optional means the variable was not set at all, which is put back by removing
        // it rather than by setting it to an empty text.
        if (m_saved)
            setenv("PULSE_SERVER", m_saved->c_str(), 1);
        else
            unsetenv("PULSE_SERVER");
    }

private:
    std::optional<std::string> m_saved;
};

// A plain TEST, because the fixture would skip it or touch real devices when all it needs is a
// missing server.
TEST(PulseConnection, MissingServerFailsWithTheLibrarysText)
{
    // Declared first and so destroyed last: the variable keeps pointing at the missing socket
    // while the connection and the host exist.
    UnreachableServer unreachable;

    auto connection = PulseConnection::connect("Parlavo test", 2s);
    ASSERT_FALSE(connection.has_value());
    EXPECT_EQ(connection.error(), "Connection refused");

    PulseEndpointVolumeHost host;
    // The prefix names a Windows component even on this platform; the PulseAudio text follows the
    // colon.
    EXPECT_EQ(audio::render_endpoint_volume(host).error(), "Failed to create MMDeviceEnumerator: Connection refused");
    testing::LogCapture logs;
    // Silencing reports the failure as an empty result and a warning in the log, so the capture
    // has to exist before the call.
    EXPECT_EQ(audio::silence_system_output(host), std::nullopt);
    EXPECT_TRUE(logs.contains(devlog::Level::Warn,
                              "Cannot read output volume: Failed to create MMDeviceEnumerator: Connection refused"));
}

}
}
