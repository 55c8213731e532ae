/*
 * Runs the audio commands by name against a fake audio host and checks their answers together with
 * what they did to the microphone. A test first arranges the host or the capture, then calls
 * resolved for a command that should succeed or rejected for the text of one that should fail.
 * Afterwards the host's stream count and playing flag show whether a stream was opened and
 * released.
 */
#include <chrono>

#include <gtest/gtest.h>

#include "core/recording_guard.h"
#include "fixture/command_fixture.h"
#include "support/log_capture.h"

namespace parlavo::commands::test {
namespace {

class AudioCommands : public CommandFixture {
protected:
    // The dictation state is changed through free functions in core and not held by the fixture,
    // so it is put back to idle here; otherwise the test that enters recording could make a later
    // reinit fail.
    void TearDown() override { core::exit_to_idle(); }
};

TEST_F(AudioCommands, PermissionStatusAndPresenceFollowTheDefaultInput)
{
    EXPECT_EQ(resolved("get_permission_status"), (nlohmann::json{{"microphone", true},
                                                                 {"accessibility", true},
                                                                 {"input_monitoring", true},
                                                                 {"platform", "linux"}}));
    EXPECT_EQ(resolved("check_microphone_permission"), true);
    EXPECT_EQ(resolved("is_audio_ready"), true);

    harness.host->set_default_device(std::nullopt);
    EXPECT_EQ(resolved("get_permission_status")["microphone"], false);
    EXPECT_EQ(resolved("check_microphone_permission"), false);
    EXPECT_EQ(resolved("is_audio_ready"), false);
    // None of the six queries above built a stream, so asking for the status does not open the
    // microphone.
    EXPECT_EQ(harness.host->streams_built(), 0);
}

TEST_F(AudioCommands, MicrophoneProbe)
{
    // Each row makes one more step of the probe fail, on the one microphone of the fixture.
    struct Case {
        std::string_view name;
        std::function<void(testing::FakeAudioHost&)> arrange;
        bool granted;
        int new_streams;
    };
    // Building the stream decides the answer, not starting it: a play failure still gives true
    // with one new stream, a build failure gives false with none. The rows share one host that the
    // loop does not reset, so their order matters.
    Case const cases[] = {
        {"a working microphone", [](auto&) {}, true, 1},
        {"a stream that does not start still counts", [](auto& host) { host.set_play_failure("busy"); }, true, 1},
        {"a stream that cannot be built", [](auto& host) { host.set_build_failure("refused"); }, false, 0},
        {"no default input", [](auto& host) { host.set_default_device(std::nullopt); }, false, 0},
    };
    auto& host = *harness.host;
    for (auto const& row : cases) {
        SCOPED_TRACE(row.name);
        row.arrange(host);
        // The host counts streams over the whole test, so each row is judged by the difference:
        // the count goes from 0 to 1 to 2 and then stays there.
        auto const built_before = host.streams_built();
        EXPECT_EQ(resolved("request_microphone_permission"), row.granted);
        EXPECT_EQ(host.streams_built() - built_before, row.new_streams);
        EXPECT_FALSE(host.stream_playing()) << "the probe releases the microphone";
    }
}

TEST_F(AudioCommands, MicrophoneSettingsFailureIsPlainText)
{
    EXPECT_EQ(resolved("open_microphone_settings"), nullptr);
    EXPECT_EQ(system_handler.opened(), std::vector<std::string>{"ms-settings:privacy-microphone"});
    system_handler.fail_with("No settings application on this desktop");
    // The handler's own message follows a fixed prefix, and the rejection is a plain string.
    EXPECT_EQ(rejected("open_microphone_settings"),
              "Failed to open Microphone settings: No settings application on this desktop");
}

TEST_F(AudioCommands, LevelIsZeroWhileTheMicrophoneIsClosed)
{
    // A level of 0.5 is planted first, so the 0.0 below must come from the capture being closed
    // and not from an empty cell.
    harness.capture->cells_for_testing()->rms.store(0.5f);
    EXPECT_EQ(resolved("get_audio_level"), 0.0);
    EXPECT_FALSE(harness.capture->is_initialized());
}

TEST_F(AudioCommands, ReinitVerifiesAndReleasesTheMicrophone)
{
    testing::LogCapture logs;
    EXPECT_EQ(resolved("reinit_audio"), true);
    EXPECT_TRUE(logs.contains(devlog::Level::Info, "Audio verified, releasing mic"));
    // Success means that the microphone could be opened, not that it stays open.
    EXPECT_FALSE(harness.capture->is_initialized());
    EXPECT_FALSE(harness.host->stream_playing());
}

TEST_F(AudioCommands, ReinitFailureRejectsWithTheCaptureError)
{
    testing::LogCapture logs;
    harness.host->set_default_device(std::nullopt);
    auto const text = rejected("reinit_audio");
    EXPECT_TRUE(text.starts_with("Audio error: ")) << text;
    // The log repeats the complete rejection text, "Audio error: " included, and does so once.
    EXPECT_EQ(logs.count("Audio reinit failed: " + text), 1u);
}

TEST_F(AudioCommands, ReinitIsRefusedWhileADictationRuns)
{
    core::enter_recording();
    EXPECT_EQ(rejected("reinit_audio"), "Audio error: The microphone cannot be restarted while a dictation is running");
    // The refusal comes before the host is asked for a stream, so a running dictation is not
    // disturbed.
    EXPECT_EQ(harness.host->streams_built(), 0);
}

TEST_F(AudioCommands, DeviceList)
{
    // The range from 8000 to 48000 Hz contains 16000, so this device counts as supporting 16 kHz
    // although its default rate is 44100.
    harness.host->add_device(
        {.id = "usb",
         .name = std::string("USB Headset"),
         .default_config = platform::InputConfig{44100, 1, platform::SampleFormat::I16},
         .configs = std::vector<platform::InputConfigRange>{{1, 8000, 48000, platform::SampleFormat::I16}}});
    auto const devices = resolved("list_audio_devices");
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0],
              (nlohmann::json{{"name", "Fake Microphone"}, {"is_default", true}, {"supports_16khz", false}}));
    EXPECT_EQ(devices[1], (nlohmann::json{{"name", "USB Headset"}, {"is_default", false}, {"supports_16khz", true}}));

    // A failure to list the devices is answered with an empty list, not with a rejection.
    harness.host->set_input_devices_failure("no sound server");
    EXPECT_EQ(resolved("list_audio_devices"), nlohmann::json::array());
}

}
}
