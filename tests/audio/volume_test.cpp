/*
 * Runs the microphone and output volume functions against a fake host whose capture and render
 * endpoints carry a level, a mute flag and optional error texts. A test scripts the endpoint
 * first, starts a log capture, makes the call, then compares the returned value, the writes the
 * endpoint recorded and the log lines. Level and mute writes are kept in separate lists, so the
 * order between the two kinds shows only in the log. The lookup counters prove that microphone
 * calls leave the output alone and the reverse. Silencing and restoring form a pair: the state
 * returned by the first is the input of the second.
 */
#include "audio/volume.h"

#include <gtest/gtest.h>

#include "support/fake_endpoint_volume.h"
#include "support/log_capture.h"

namespace parlavo::audio {
namespace {

using devlog::Level;
using platform::EndpointLookupError;
using platform::EndpointLookupStep;
using testing::FakeEndpoint;
using testing::FakeEndpointVolumeHost;
using testing::LogCapture;

constexpr std::string_view volume_target = "parlavo_lib::audio::volume";

struct Line {
    Level level;
    std::string message;
    // Level and text both have to match, so a message logged at the wrong severity fails a
    // comparison just as a wrong wording does.
    bool operator==(Line const&) const = default;
};

// Keeps only the records of the volume target, in the order they were logged. Without the filter,
// a line logged by anything else during the call would break the comparisons of whole lists below.
std::vector<Line> lines(LogCapture const& logs)
{
    std::vector<Line> found;
    for (auto const& record : logs.records())
        if (record.target == volume_target)
            found.push_back({record.level, record.message});
    return found;
}

// GoogleTest finds this through the namespace of its argument, so it has to stay in the same
// namespace as Line. Without it a failed comparison would print the raw bytes of the struct.
void PrintTo(Line const& line, std::ostream* out) { *out << devlog::level_name(line.level) << " " << line.message; }

// The expectation lists default to empty, and empty is itself an expectation: a case that leaves
// out levels_set or mutes_set asserts that no such write took place. Designated initializers must
// follow the declaration order, so moving a field means reordering the cases too.
struct MicCase {
    std::string_view name;
    float level;
    bool muted;
    // When set, reading the mute state fails with this text, whatever the muted flag says.
    std::optional<std::string> read_mute_error = {};
    std::vector<float> levels_set = {};
    std::vector<bool> mutes_set = {};
    std::vector<Line> logs = {};
};

// The mute switch is handled first, then the level, and a level is raised only when it is below
// 0.6. So 0.35 leads to one write of 0.6 and an Info line, while 0.6 itself leads to no write and
// a Debug line. In the last case the microphone is muted but the state can't be read: no unmute is
// tried, nothing is logged about it, and the level still goes from 0.3 to 0.6.
TEST(EnsureMicLevel, UnmutesAndRaisesToSixtyPercent)
{
    MicCase const cases[] = {
        {.name = "low level is raised",
         .level = 0.35f,
         .muted = false,
         .levels_set = {0.6f},
         .logs = {{Level::Info, "Mic volume adjusted: 35% → 60%"}}},
        {.name = "exactly sixty percent is left alone",
         .level = 0.6f,
         .muted = false,
         .logs = {{Level::Debug, "Mic volume OK: 60%"}}},
        {.name = "muted microphone is unmuted, level kept",
         .level = 0.8f,
         .muted = true,
         .mutes_set = {false},
         .logs = {{Level::Info, "Mic is muted, unmuting"}, {Level::Debug, "Mic volume OK: 80%"}}},
        {.name = "muted and low: both fixed",
         .level = 0.1f,
         .muted = true,
         .levels_set = {0.6f},
         .mutes_set = {false},
         .logs = {{Level::Info, "Mic is muted, unmuting"}, {Level::Info, "Mic volume adjusted: 10% → 60%"}}},
        {.name = "unreadable mute state still checks the level",
         .level = 0.3f,
         .muted = true,
         .read_mute_error = "Access denied",
         .levels_set = {0.6f},
         .logs = {{Level::Info, "Mic volume adjusted: 30% → 60%"}}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A new host for each case, because the recorded writes pile up over the life of an
        // endpoint.
        FakeEndpointVolumeHost host;
        host.capture.level = c.level;
        host.capture.muted = c.muted;
        host.capture.read_mute_error = c.read_mute_error;
        LogCapture logs;

        auto result = ensure_mic_level(host);

        EXPECT_TRUE(result.has_value());
        EXPECT_EQ(host.capture.levels_set, c.levels_set);
        EXPECT_EQ(host.capture.mutes_set, c.mutes_set);
        EXPECT_EQ(lines(logs), c.logs);
        // Preparing the microphone must not even look up the output device.
        EXPECT_EQ(host.render.lookups, 0);
    }
}

// Holds a complete endpoint instead of single settings, since a failure can come from the lookup,
// from a read or from a write.
struct MicFailure {
    std::string_view name;
    FakeEndpoint capture;
    std::string error;
    std::vector<bool> mutes_set = {};
    // True only where the raise was announced and then refused.
    bool adjusted_line = false;
};

// The first failing step ends the call, and its own prefix is put before the endpoint's text:
// "Access denied" on unmuting becomes "SetMute failed: Access denied". A failing read of the mute
// state has no case here because it doesn't fail the call. Steps already done are not undone: when
// the level can't be read after unmuting, the recorded unmute stands.
TEST(EnsureMicLevel, ReturnsTheFailingStepsText)
{
    MicFailure const cases[] = {
        {.name = "unmute refused",
         .capture = {.level = 0.8f, .muted = true, .set_mute_error = "Access denied"},
         .error = "SetMute failed: Access denied"},
        {.name = "level unreadable",
         .capture = {.level = 0.8f, .read_level_error = "No such entity"},
         .error = "GetMasterVolumeLevelScalar failed: No such entity"},
        {.name = "raising refused after the line was written",
         .capture = {.level = 0.2f, .set_level_error = "Access denied"},
         .error = "SetMasterVolumeLevelScalar failed: Access denied",
         .adjusted_line = true},
        {.name = "unmuted before the level failed stays unmuted",
         .capture = {.level = 0.8f, .muted = true, .read_level_error = "Timeout"},
         .error = "GetMasterVolumeLevelScalar failed: Timeout",
         .mutes_set = {false}},
        {.name = "no sound service",
         .capture = {.lookup_error = EndpointLookupError{EndpointLookupStep::Enumerator, "Connection refused"}},
         .error = "Failed to create MMDeviceEnumerator: Connection refused"},
        {.name = "no microphone",
         .capture = {.lookup_error = EndpointLookupError{EndpointLookupStep::DefaultEndpoint, "No such entity"}},
         .error = "Failed to get default capture device: No such entity"},
        {.name = "no volume control",
         .capture = {.lookup_error = EndpointLookupError{EndpointLookupStep::VolumeControl, "Not supported"}},
         .error = "Failed to get IAudioEndpointVolume: Not supported"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEndpointVolumeHost host;
        host.capture = c.capture;
        LogCapture logs;

        auto result = ensure_mic_level(host);

        // Has to be an assertion that stops the test, because the error may be read only when
        // there is one.
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.error);
        EXPECT_EQ(host.capture.mutes_set, c.mutes_set);
        // The line is logged before the write is attempted, so it is present even though raising
        // 0.2 to 0.6 was refused. The text is fixed to 20%, which fits that case alone.
        EXPECT_EQ(logs.contains(Level::Info, "Mic volume adjusted: 20% → 60%"), c.adjusted_line);
    }
}

// The direction appears only where it matters. A failure to reach the sound service reads the same
// for both, the device step says "capture" or "render", and the volume control step adds "for
// render" on the output side only.
TEST(EndpointLookup, NamesTheDirectionAndStep)
{
    struct Case {
        std::string_view name;
        EndpointLookupStep step;
        std::string capture_text;
        std::string render_text;
    };
    Case const cases[] = {
        {"service", EndpointLookupStep::Enumerator, "Failed to create MMDeviceEnumerator: why",
         "Failed to create MMDeviceEnumerator: why"},
        {"device", EndpointLookupStep::DefaultEndpoint, "Failed to get default capture device: why",
         "Failed to get default render device: why"},
        {"control", EndpointLookupStep::VolumeControl, "Failed to get IAudioEndpointVolume: why",
         "Failed to get IAudioEndpointVolume for render: why"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEndpointVolumeHost host;
        host.capture.lookup_error = EndpointLookupError{c.step, "why"};
        // Both directions fail at the same step with the same reason, so a difference between the
        // two texts comes from the functions under test.
        host.render.lookup_error = EndpointLookupError{c.step, "why"};
        EXPECT_EQ(capture_endpoint_volume(host).error(), c.capture_text);
        EXPECT_EQ(render_endpoint_volume(host).error(), c.render_text);
        // Every failing operation passes the lookup's text on unchanged.
        EXPECT_EQ(set_output_volume(host, 0.5f).error(), c.render_text);
        EXPECT_EQ(set_output_mute(host, true).error(), c.render_text);
    }
}

TEST(SetOutput, ClampsTheLevelAndWrapsFailures)
{
    struct Case {
        float requested;
        float set;
    };
    for (auto const c : {Case{1.5f, 1.0f}, Case{-0.2f, 0.0f}, Case{0.25f, 0.25f}}) {
        SCOPED_TRACE(c.requested);
        FakeEndpointVolumeHost host;
        EXPECT_TRUE(set_output_volume(host, c.requested).has_value());
        EXPECT_EQ(host.render.levels_set, std::vector<float>{c.set});
        EXPECT_EQ(host.capture.lookups, 0);
    }

    // The "(output)" in both texts tells these failures apart from those of the microphone, which
    // use the same operation names without it.
    FakeEndpointVolumeHost host;
    host.render.set_level_error = "Access denied";
    host.render.set_mute_error = "Not supported";
    EXPECT_EQ(set_output_volume(host, 0.5f).error(), "SetMasterVolumeLevelScalar (output) failed: Access denied");
    EXPECT_EQ(set_output_mute(host, true).error(), "SetMute (output) failed: Not supported");
}

// Silencing sets the level to 0 and also mutes, then hands back what it found. Restoring writes
// both values back. The saved level isn't limited to 1: an output at 1.5 is logged as 150% and
// gets exactly 1.5 again.
TEST(SystemOutput, SilencesAndRestoresAnUnmutedOutput)
{
    struct Case {
        std::string_view name;
        float level;
        std::string silenced;
        std::string restored;
    };
    // Sound servers let the user amplify beyond full scale; silencing must not cost them that.
    Case const cases[] = {
        {"half", 0.5f, "System output silenced (was 50%, muted=false)", "System output restored (50%, muted=false)"},
        {"amplified", 1.5f, "System output silenced (was 150%, muted=false)",
         "System output restored (150%, muted=false)"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEndpointVolumeHost host;
        host.render.level = c.level;
        LogCapture logs;

        auto saved = silence_system_output(host);

        // Stops the test on a mismatch, since the saved value is dereferenced below. The
        // parentheses keep the macro from splitting its argument at the comma inside the braces.
        ASSERT_EQ(saved, (SavedOutput{c.level, false}));
        EXPECT_EQ(host.render.level, 0.0f);
        EXPECT_TRUE(host.render.muted);
        EXPECT_EQ(lines(logs), (std::vector<Line>{{Level::Info, c.silenced}}));

        restore_system_output(host, *saved);

        EXPECT_EQ(host.render.level, c.level);
        EXPECT_FALSE(host.render.muted);
        // Exactly one write for silencing and one for restoring, so an extra step between them
        // would fail here.
        EXPECT_EQ(host.render.levels_set, (std::vector<float>{0.0f, c.level}));
        EXPECT_EQ(host.render.mutes_set, (std::vector<bool>{true, false}));
        EXPECT_EQ(lines(logs).back(), (Line{Level::Info, c.restored}));
        EXPECT_EQ(host.capture.lookups, 0);
    }
}

// Only the level changes when the output was muted beforehand. Neither call touches the switch, so
// the user's own mute is still in place after the restore.
TEST(SystemOutput, LeavesTheMuteSwitchOfAnAlreadyMutedOutput)
{
    FakeEndpointVolumeHost host;
    host.render.level = 0.7f;
    host.render.muted = true;
    LogCapture logs;

    auto saved = silence_system_output(host);
    ASSERT_EQ(saved, (SavedOutput{0.7f, true}));
    EXPECT_EQ(host.render.level, 0.0f);

    restore_system_output(host, *saved);

    EXPECT_EQ(host.render.level, 0.7f);
    EXPECT_TRUE(host.render.muted);
    EXPECT_TRUE(host.render.mutes_set.empty());
    EXPECT_EQ(lines(logs), (std::vector<Line>{{Level::Info, "System output silenced (was 70%, muted=true)"},
                                              {Level::Info, "System output restored (70%, muted=true)"}}));
}

// Without a level to return to, silencing makes no change at all and returns nothing to restore.
// The warning carries the endpoint's text without an operation name, "Timeout" here, while a
// failed lookup brings its full sentence.
TEST(SystemOutput, UnreadableLevelLeavesTheOutputAlone)
{
    for (auto const& [name, endpoint, text] : {
             std::tuple{"no output device",
                        FakeEndpoint{.lookup_error =
                                         EndpointLookupError{EndpointLookupStep::DefaultEndpoint, "No such entity"}},
                        "Failed to get default render device: No such entity"},
             std::tuple{"level unreadable", FakeEndpoint{.level = 0.4f, .read_level_error = "Timeout"}, "Timeout"},
         }) {
        SCOPED_TRACE(name);
        FakeEndpointVolumeHost host;
        host.render = endpoint;
        LogCapture logs;

        EXPECT_EQ(silence_system_output(host), std::nullopt);

        EXPECT_TRUE(host.render.levels_set.empty());
        EXPECT_TRUE(host.render.mutes_set.empty());
        EXPECT_EQ(lines(logs), (std::vector<Line>{{Level::Warn, std::string("Cannot read output volume: ") + text}}));
    }
}

// Refused writes don't stop either call: the saved state is still returned and each closing Info
// line is still logged. The log also fixes the order, level before mute in both directions, and
// the severities: Warn for the level, Debug for the mute switch.
TEST(SystemOutput, FailingStepsAreLoggedAndPassedOver)
{
    FakeEndpointVolumeHost host;
    host.render.level = 0.5f;
    host.render.read_mute_error = "Timeout";
    host.render.set_level_error = "Access denied";
    host.render.set_mute_error = "Not supported";
    LogCapture logs;

    // An unreadable mute state counts as unmuted: the output is muted and later unmuted.
    auto saved = silence_system_output(host);
    ASSERT_EQ(saved, (SavedOutput{0.5f, false}));
    restore_system_output(host, *saved);

    EXPECT_EQ(
        lines(logs),
        (std::vector<Line>{
            {Level::Warn, "Cannot set output volume to 0: SetMasterVolumeLevelScalar (output) failed: Access denied"},
            {Level::Debug,
             "Cannot mute output (property may not be supported): SetMute (output) failed: Not supported"},
            {Level::Info, "System output silenced (was 50%, muted=false)"},
            {Level::Warn, "Cannot restore output volume: SetMasterVolumeLevelScalar (output) failed: Access denied"},
            {Level::Debug, "Cannot unmute output: SetMute (output) failed: Not supported"},
            {Level::Info, "System output restored (50%, muted=false)"},
        }));
}

}
}
