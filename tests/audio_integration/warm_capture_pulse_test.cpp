#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>
#include <pulse/introspect.h>
#include <pulse/proplist.h>

#include "audio/input_devices.h"
#include "audio/pcm_values.h"
#include "audio/sample_conversion.h"
#include "audio/warm_capture.h"
#include "platform/linux/pulse_audio_host.h"
#include "platform/linux/pulse_connection.h"
#include "support/run_awaitable.h"

// The warm capture on a real sound server: the test environment's virtual microphone plays
// a known recording in a loop, so the PCM that comes out of the chunk channel can be
// checked sample by sample against what went in.
namespace parlavo::audio {
namespace {

using namespace std::chrono_literals;

constexpr char const* microphone_description = "Parlavo test microphone";
constexpr char const* client_name = "Parlavo microphone";

class PulseCapture : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("PULSE_SERVER"))
            GTEST_SKIP() << "PULSE_SERVER is not set: run inside scripts/test-env";
        char const* raw_path = std::getenv("PARLAVO_TEST_MICROPHONE_RAW");
        ASSERT_NE(raw_path, nullptr) << "the test environment names the microphone's recording";
        std::ifstream raw(raw_path, std::ios::binary);
        std::vector<char> const bytes{std::istreambuf_iterator<char>(raw), {}};
        ASSERT_FALSE(bytes.empty());
        std::vector<std::int16_t> stereo(bytes.size() / 2);
        for (std::size_t i = 0; i < stereo.size(); ++i)
            stereo[i] = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[2 * i])
                                                  | (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
        // The server hands the capture floats of the same value; this is what the capture
        // must make of them.
        loop = test::pcm_values(samples_to_pcm16le(downmix_i16_to_mono(stereo, 2)));
        host = std::make_shared<platform::linux::PulseAudioHost>();
    }


    // Where `received` starts in the loop, or none.
    std::optional<std::size_t> find_in_loop(std::vector<std::int16_t> const& received) const
    {
        constexpr std::size_t probe = 64;
        if (received.size() < probe)
            return std::nullopt;
        for (std::size_t start = 0; start < loop.size(); ++start) {
            bool same = true;
            for (std::size_t k = 0; k < probe && same; ++k)
                same = std::abs(received[k] - loop[(start + k) % loop.size()]) <= 1;
            if (same)
                return start;
        }
        return std::nullopt;
    }

    // Samples that differ from the loop's continuation by more than the server's rounding.
    std::size_t mismatches(std::vector<std::int16_t> const& received, std::size_t start) const
    {
        std::size_t bad = 0;
        for (std::size_t k = 0; k < received.size(); ++k)
            bad += std::abs(received[k] - loop[(start + k) % loop.size()]) > 1 ? 1 : 0;
        return bad;
    }

    // The recording streams our client has open on the server.
    static int our_recordings()
    {
        auto connection = platform::linux::PulseConnection::connect("Parlavo test inspector");
        EXPECT_TRUE(connection.has_value());
        if (!connection.has_value())
            return -1;
        int count = 0;
        auto listed = (*connection)->run([&](pa_context* context) {
            return pa_context_get_source_output_info_list(
                context,
                [](pa_context*, pa_source_output_info const* info, int eol, void* data) {
                    if (eol != 0 || !info)
                        return;
                    char const* name = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_NAME);
                    if (name && std::string_view(name) == client_name)
                        ++*static_cast<int*>(data);
                },
                &count);
        });
        EXPECT_TRUE(listed.has_value());
        return count;
    }

    // The virtual microphone's chain (a sink's monitor, remapped) starts delivering the
    // recording a moment after a stream opens, and silence or nothing before; a real
    // microphone has no such delay. Waits until the recording has flowed for `settle`.
    bool wait_for_sound(WarmAudioCapture& capture, std::chrono::milliseconds settle) const
    {
        auto const deadline = std::chrono::steady_clock::now() + 5s;
        while (capture.rms() < 0.5f * loop_rms()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(10ms);
        }
        std::this_thread::sleep_for(settle);
        return true;
    }

    float loop_rms() const { return measure_levels(downmix_i16_to_mono(loop, 1)).rms; }

    static std::vector<PcmChunk> take_all(ChunkReceiver& receiver)
    {
        std::vector<PcmChunk> chunks;
        while (auto chunk = receiver.try_receive())
            chunks.push_back(std::move(*chunk));
        return chunks;
    }

    std::vector<std::int16_t> loop;
    std::shared_ptr<platform::linux::PulseAudioHost> host;
};

TEST_F(PulseCapture, ForwardsExactlyWhatTheMicrophonePlays)
{
    WarmAudioCapture capture(host);
    ASSERT_TRUE(capture.try_init().has_value());
    EXPECT_EQ(capture.source_rate(), 48000u);
    EXPECT_EQ(our_recordings(), 1);

    // Long enough for more than 15 buffers of about 10 ms.
    ASSERT_TRUE(wait_for_sound(capture, 400ms));
    EXPECT_LT(capture.rms(), 2.0f * loop_rms());
    EXPECT_GE(capture.peak(), capture.rms());
    EXPECT_GT(capture.noise_floor(), 0.0f);
    EXPECT_LT(capture.ms_since_voice(), 200u);

    auto receiver = capture.start_forwarding();
    ASSERT_TRUE(receiver.has_value());
    auto chunks = take_all(*receiver);
    EXPECT_EQ(chunks.size(), pre_roll_chunks) << "the pre-roll comes first, full";

    std::this_thread::sleep_for(400ms);
    capture.request_flush();
    EXPECT_TRUE(testing::run_awaitable(capture.wait_for_flush(1000)));
    auto live = take_all(*receiver);
    chunks.insert(chunks.end(), live.begin(), live.end());
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(take_all(*receiver).empty()) << "nothing follows the flushed chunk";

    std::vector<std::int16_t> received;
    for (auto const& chunk : chunks) {
        ASSERT_FALSE(chunk.empty());
        // Small buffers keep the sender and the meter fed: far below the server's default.
        EXPECT_LE(chunk.size(), 48000u * 2 / 20) << "a chunk longer than 50 ms";
        auto values = test::pcm_values(chunk);
        received.insert(received.end(), values.begin(), values.end());
    }
    // Pre-roll, live chunks and the flushed one: at least 0.5 s, all of it contiguous.
    EXPECT_GE(received.size(), 24000u);
    auto const start = find_in_loop(received);
    ASSERT_TRUE(start.has_value()) << "the received audio is not the microphone's";
    EXPECT_EQ(mismatches(received, *start), 0u) << "audio lost, repeated or altered";

    EXPECT_TRUE(capture.shutdown());
    EXPECT_EQ(capture.rms(), 0.0f);
    EXPECT_EQ(our_recordings(), 0);
}

TEST_F(PulseCapture, ConditionedPathSendsWholeDenoisedFrames)
{
    WarmAudioCapture capture(host);
    capture.set_raw_mode(false);
    ASSERT_TRUE(capture.try_init().has_value());
    ASSERT_TRUE(wait_for_sound(capture, 0ms));
    auto receiver = capture.start_forwarding();
    ASSERT_TRUE(receiver.has_value());
    take_all(*receiver);

    std::this_thread::sleep_for(300ms);
    capture.request_flush();
    EXPECT_TRUE(testing::run_awaitable(capture.wait_for_flush(1000)));
    auto const chunks = take_all(*receiver);
    std::size_t bytes = 0;
    for (auto const& chunk : chunks) {
        EXPECT_EQ(chunk.size() % 960, 0u) << "not whole 480-sample frames";
        bytes += chunk.size();
    }
    EXPECT_GE(bytes, 48000u * 2 / 5);
    EXPECT_GT(capture.rms(), 0.0f);
}

TEST_F(PulseCapture, ReinitOpensAFreshStream)
{
    WarmAudioCapture capture(host);
    ASSERT_TRUE(capture.try_init().has_value());
    ASSERT_TRUE(capture.reinit().has_value());
    EXPECT_EQ(our_recordings(), 1);
    ASSERT_TRUE(wait_for_sound(capture, 0ms));
    auto receiver = capture.start_forwarding();
    ASSERT_TRUE(receiver.has_value());
    take_all(*receiver);
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(take_all(*receiver).empty());
    EXPECT_TRUE(capture.shutdown());
    EXPECT_EQ(our_recordings(), 0);
}

TEST_F(PulseCapture, ListsTheMicrophoneButNoMonitors)
{
    auto const devices = list_input_devices(*host);
    ASSERT_EQ(devices.size(), 1u) << "monitors of the two sinks are left out";
    EXPECT_EQ(devices[0], (AudioDevice{microphone_description, true, true}));
}

}
}
