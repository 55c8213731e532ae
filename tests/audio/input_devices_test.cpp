/*
 * Checks how the host's devices become the list of names with a default mark and a 16 kHz mark,
 * and how that list is written as JSON. Each test fills a fake host with devices whose name or
 * configurations may be errors, then compares the whole list, order included. Log capture
 * separates failures that must be reported from devices that are left out silently.
 */
#include "audio/input_devices.h"

#include <gtest/gtest.h>

#include "support/fake_audio_host.h"
#include "support/log_capture.h"

namespace parlavo::audio {
namespace {

using platform::InputConfigRange;
using platform::OsResult;
using platform::SampleFormat;
using testing::FakeAudioHost;
using testing::LogCapture;

using Ranges = std::vector<InputConfigRange>;

// Name and configurations can each be a value or an error, so a test can break one of them alone.
// The default configuration is the same 48000 Hz for every device, so differences in the 16 kHz
// mark come from the ranges.
FakeAudioHost::Device device(std::string id, OsResult<std::string> name, OsResult<Ranges> configs)
{
    return {.id = std::move(id),
            .name = std::move(name),
            .default_config = platform::InputConfig{48000, 2, SampleFormat::F32},
            .configs = std::move(configs)};
}

Ranges rates(std::uint32_t low, std::uint32_t high) { return {InputConfigRange{2, low, high, SampleFormat::F32}}; }

// The default is matched by name, so both devices called "USB Mic" are marked although only "wide"
// is the default. A device needs a readable name and at least one configuration to be listed. One
// range containing 16000 is enough for the mark, and its bounds count as inside, as the 16000 to
// 16000 range of "exact" shows.
TEST(ListInputDevices, MarksDefaultAnd16kHzSupport)
{
    auto host = std::make_shared<FakeAudioHost>();
    host->add_device(device("wide", "USB Mic", rates(8000, 48000)));
    host->add_device(device("narrow", "Studio", rates(44100, 48000)));
    host->add_device(
        device("exact", "Headset", Ranges{{1, 44100, 48000, SampleFormat::I16}, {1, 16000, 16000, SampleFormat::I16}}));
    host->add_device(device("twin", "USB Mic", rates(48000, 48000)));
    host->add_device(device("no-configs", "Empty", Ranges{}));
    host->add_device(device("configs-fail", "Broken", platform::os_error("busy")));
    host->add_device(device("nameless", platform::os_error("gone"), rates(8000, 48000)));
    host->set_default_device("wide");

    LogCapture logs;
    auto const devices = list_input_devices(*host);
    std::vector<AudioDevice> const expected = {
        {"USB Mic", true, true},
        {"Studio", false, false},
        {"Headset", false, true},
        {"USB Mic", true, false},
    };
    EXPECT_EQ(devices, expected);
    EXPECT_TRUE(logs.records().empty());
}

// In each case the default cannot be turned into a name to compare with. "Mic A" must still be
// listed, only without the mark, and the nameless device stays out even when it is the default.
TEST(ListInputDevices, NoReadableDefaultMarksNothing)
{
    struct Case {
        std::string_view name;
        std::optional<std::string> default_id;
    };
    Case const cases[] = {
        {"no default device", std::nullopt},
        {"default device's name unreadable", "nameless"},
        {"default device unknown to the host", "unplugged"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto host = std::make_shared<FakeAudioHost>();
        host->add_device(device("a", "Mic A", rates(8000, 48000)));
        host->add_device(device("nameless", platform::os_error("gone"), rates(8000, 48000)));
        host->set_default_device(c.default_id);
        EXPECT_EQ(list_input_devices(*host), (std::vector<AudioDevice>{{"Mic A", false, true}}));
    }
}

TEST(ListInputDevices, EnumerationFailureGivesAnEmptyListAndAnErrorLine)
{
    // The host does have a microphone, so the empty list can only come from the failed
    // enumeration.
    auto host = FakeAudioHost::with_microphone({48000, 1, SampleFormat::F32});
    host->set_input_devices_failure("Connection refused");
    LogCapture logs;
    EXPECT_TRUE(list_input_devices(*host).empty());
    EXPECT_TRUE(logs.contains(devlog::Level::Error, "Failed to enumerate input devices: Connection refused"));
}

// Having no devices is a normal result, unlike a failed enumeration, and so leaves no log line.
TEST(ListInputDevices, NoDevicesGiveAnEmptyListQuietly)
{
    FakeAudioHost host;
    LogCapture logs;
    EXPECT_TRUE(list_input_devices(host).empty());
    EXPECT_TRUE(logs.records().empty());
}

// The dump is compared as text, which fixes the key order as well as the values. Quotes in a name
// are escaped, while "í" passes through unescaped. An empty list gives an empty array.
TEST(AudioDeviceJson, KeysInTableOrder)
{
    std::vector<AudioDevice> const devices = {{"Mic \"1\"", true, true}, {"Línea", false, false}};
    EXPECT_EQ(to_json_value(devices).dump(), R"([{"name":"Mic \"1\"","is_default":true,"supports_16khz":true},)"
                                             R"({"name":"Línea","is_default":false,"supports_16khz":false}])");
    EXPECT_EQ(to_json_value(std::vector<AudioDevice>{}).dump(), "[]");
}

}
}
