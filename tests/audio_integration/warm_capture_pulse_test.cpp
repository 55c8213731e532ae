#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "audio/input_devices.h"
#include "audio/pcm_values.h"
#include "audio/sample_conversion.h"
#include "audio/warm_capture.h"
#include "platform/linux/pulse_audio_host.h"
#include "platform/linux/pulse_connection.h"
#include "sound_server.h"
#include "support/result_assertions.h"
#include "support/run_awaitable.h"

// The warm capture on a real sound server: the test environment's virtual microphone plays
// a known recording in a loop, so the PCM that comes out of the chunk channel can be
// checked sample by sample against what went in.
namespace parlavo::audio {
namespace {

using namespace std::chrono_literals;

constexpr char const* microphone_description = "Parlavo test microphone";
// The environment's microphone is a remapped monitor of the sink that plays the recording.
constexpr char const* microphone_feed = "parlavo_microphone_feed.monitor";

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

    // The chunks, joined, are one unbroken stretch of the recording of at least
    // `at_least` samples, whatever sizes the chunks have.
    void expect_unbroken_recording(std::vector<PcmChunk> const& chunks, std::size_t at_least) const
    {
        std::vector<std::int16_t> received;
        for (auto const& chunk : chunks) {
            EXPECT_FALSE(chunk.empty());
            auto values = test::pcm_values(chunk);
            received.insert(received.end(), values.begin(), values.end());
        }
        EXPECT_GE(received.size(), at_least);
        auto const start = find_in_loop(received);
        ASSERT_TRUE(start.has_value()) << "the received audio is not the microphone's";
        std::size_t bad = 0;
        std::optional<std::size_t> first_bad;
        for (std::size_t k = 0; k < received.size(); ++k) {
            // One step of difference is the server's rounding.
            if (std::abs(received[k] - loop[(*start + k) % loop.size()]) > 1) {
                ++bad;
                first_bad = first_bad.value_or(k);
            }
        }
        EXPECT_EQ(bad, 0u) << "audio lost, repeated or altered from sample " << first_bad.value_or(0) << " of "
                           << received.size();
    }

    static int our_recordings() { return static_cast<int>(test::our_recording_sources().size()); }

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

    // Another microphone that plays the same recording as the environment's, plugged in
    // for one test; unloading the module unplugs it.
    static std::unique_ptr<test::ServerModule> plug_in_microphone(std::string const& name,
                                                                  std::string const& arguments = "")
    {
        return test::ServerModule::load(
            "module-remap-source", fmt::format("source_name={} master={} source_properties=device.description={} {}",
                                               name, microphone_feed, name, arguments));
    }

    static std::vector<PcmChunk> take_all(ChunkReceiver& receiver)
    {
        std::vector<PcmChunk> chunks;
        while (auto chunk = receiver.try_receive())
            chunks.push_back(std::move(*chunk));
        return chunks;
    }

    // Adds what the capture forwards to `chunks` until they hold `bytes` in all; false
    // after 5 s. The microphone plays in real time, but a busy machine hands it over later.
    static bool take_until(ChunkReceiver& receiver, std::vector<PcmChunk>& chunks, std::size_t bytes)
    {
        std::size_t held = 0;
        for (auto const& chunk : chunks)
            held += chunk.size();
        auto const deadline = std::chrono::steady_clock::now() + 5s;
        for (;;) {
            while (auto chunk = receiver.try_receive()) {
                held += chunk->size();
                chunks.push_back(std::move(*chunk));
            }
            if (held >= bytes)
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(10ms);
        }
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
    // A live buffer may already follow the pre-roll: the capture forwards from the moment
    // the hand-over ends, and a slow machine reads the channel later than that.
    auto chunks = take_all(*receiver);
    EXPECT_GE(chunks.size(), pre_roll_chunks) << "the pre-roll comes first, full";

    EXPECT_TRUE(take_until(*receiver, chunks, 24000 * 2));
    capture.request_flush();
    EXPECT_TRUE(testing::run_awaitable(capture.wait_for_flush(1000)));
    auto live = take_all(*receiver);
    chunks.insert(chunks.end(), live.begin(), live.end());
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(take_all(*receiver).empty()) << "nothing follows the flushed chunk";

    // Pre-roll, live chunks and the flushed one: at least 0.5 s, all of it contiguous.
    expect_unbroken_recording(chunks, 24000);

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

    std::vector<PcmChunk> chunks;
    EXPECT_TRUE(take_until(*receiver, chunks, 48000 * 2 / 5));
    capture.request_flush();
    EXPECT_TRUE(testing::run_awaitable(capture.wait_for_flush(1000)));
    auto const flushed = take_all(*receiver);
    chunks.insert(chunks.end(), flushed.begin(), flushed.end());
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
    std::vector<PcmChunk> live;
    EXPECT_TRUE(take_until(*receiver, live, 1));
    EXPECT_TRUE(capture.shutdown());
    EXPECT_EQ(our_recordings(), 0);
}

// Unplugging the microphone must end its stream: the server would otherwise move it to
// another source, which may well be the monitor of the speakers.
TEST_F(PulseCapture, UnpluggedMicrophoneEndsItsStreamAndTheNextInitReopens)
{
    auto headset = plug_in_microphone("parlavo_test_headset");
    ASSERT_TRUE(headset);
    test::DefaultSource chosen("parlavo_test_headset");
    WarmAudioCapture capture(host);
    ASSERT_OK(capture.try_init());
    EXPECT_EQ(test::our_recording_sources(), std::vector<std::string>{"parlavo_test_headset"});
    ASSERT_TRUE(wait_for_sound(capture, 0ms));
    auto receiver = capture.start_forwarding();
    ASSERT_OK(receiver);

    ASSERT_TRUE(headset->unload());
    EXPECT_TRUE(test::eventually([] { return test::our_recording_sources().empty(); }, 2s))
        << "the stream went on, on " << fmt::format("{}", fmt::join(test::our_recording_sources(), ", "));
    // The capture notices on its own: the meter falls silent.
    EXPECT_TRUE(test::eventually([&] { return capture.rms() == 0.0f; }, 2s));
    take_all(*receiver);
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(take_all(*receiver).empty()) << "audio of another source reached the dictation";

    // The next dictation opens whatever the default microphone is now.
    ASSERT_OK(capture.try_init());
    EXPECT_EQ(test::our_recording_sources(), std::vector<std::string>{"parlavo_microphone"});
    ASSERT_TRUE(wait_for_sound(capture, 0ms));
    receiver = capture.start_forwarding();
    ASSERT_OK(receiver);
    std::vector<PcmChunk> live;
    EXPECT_TRUE(take_until(*receiver, live, 1));
}

// A microphone array names its channels aux0, aux1...: none of them has a position that
// the server could map onto a stereo stream.
TEST_F(PulseCapture, CapturesAMicrophoneWithUnpositionedChannels)
{
    auto array = plug_in_microphone(
        "parlavo_test_array", "channels=2 channel_map=aux0,aux1 master_channel_map=front-left,front-right remix=no");
    ASSERT_TRUE(array);
    test::DefaultSource chosen("parlavo_test_array");
    WarmAudioCapture capture(host);
    ASSERT_OK(capture.try_init());
    EXPECT_EQ(test::our_recording_sources(), std::vector<std::string>{"parlavo_test_array"});

    ASSERT_TRUE(wait_for_sound(capture, 300ms)) << "the array is captured as silence";
    auto receiver = capture.start_forwarding();
    ASSERT_OK(receiver);
    std::vector<PcmChunk> chunks;
    EXPECT_TRUE(take_until(*receiver, chunks, 24000 * 2));
    capture.request_flush();
    EXPECT_TRUE(testing::run_awaitable(capture.wait_for_flush(1000)));
    auto const flushed = take_all(*receiver);
    chunks.insert(chunks.end(), flushed.begin(), flushed.end());
    expect_unbroken_recording(chunks, 24000);
}

// Another program recording with a tiny latency makes the server hand over blocks of a
// millisecond or two; the capture still works in 10 ms chunks, so that the pre-roll holds
// its 150 ms and each level reading covers 10 ms.
TEST_F(PulseCapture, ChunksStayTenMillisecondsWhenAnotherProgramForcesSmallBlocks)
{
    auto other = test::LowLatencyRecorder::start("parlavo_microphone", 2ms);
    ASSERT_TRUE(other);
    WarmAudioCapture capture(host);
    ASSERT_OK(capture.try_init());
    ASSERT_TRUE(wait_for_sound(capture, 400ms));
    // 2 ms of 48 kHz mono floats.
    EXPECT_LE(other->largest_block(), 96u * 4) << "the other program did not get small blocks";

    constexpr std::size_t chunk_bytes = 48000 / 100 * 2;
    auto receiver = capture.start_forwarding();
    ASSERT_OK(receiver);
    // The pre-roll comes at once; a live chunk may follow it before a busy machine gets here.
    auto chunks = take_all(*receiver);
    EXPECT_GE(chunks.size(), pre_roll_chunks);
    EXPECT_TRUE(take_until(*receiver, chunks, 24000 * 2));
    capture.request_flush();
    EXPECT_TRUE(testing::run_awaitable(capture.wait_for_flush(1000)));
    auto live = take_all(*receiver);
    chunks.insert(chunks.end(), live.begin(), live.end());

    std::vector<std::size_t> other_sizes;
    for (auto const& chunk : chunks) {
        if (chunk.size() != chunk_bytes)
            other_sizes.push_back(chunk.size());
    }
    EXPECT_TRUE(other_sizes.empty()) << other_sizes.size() << " of " << chunks.size()
                                     << " chunks are not 10 ms: " << fmt::format("{}", fmt::join(other_sizes, " "));
    expect_unbroken_recording(chunks, 24000);
}

TEST_F(PulseCapture, ListsTheMicrophoneButNoMonitors)
{
    auto const devices = list_input_devices(*host);
    ASSERT_EQ(devices.size(), 1u) << "monitors of the two sinks are left out";
    EXPECT_EQ(devices[0], (AudioDevice{microphone_description, true, true}));
}

}
}
