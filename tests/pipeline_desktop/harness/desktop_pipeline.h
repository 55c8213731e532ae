#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "harness/pipeline_harness.h"
#include "platform/linux/pulse_audio_host.h"
#include "platform/linux/pulse_endpoint_volume.h"
#include "platform/linux/x11_clipboard.h"
#include "platform/linux/x11_desktop_geometry.h"
#include "platform/linux/x11_foreground_windows.h"
#include "platform/linux/x11_keyboard.h"
#include "support/fake_api_server.h"
#include "support/fake_speech_service.h"
#include "support/text_target/text_target_process.h"
#include "support/voice_microphone.h"

// A dictation's whole road on the desktop of scripts/test-env: the pipeline harness's
// orchestrator over the real foreground window, keyboard and clipboard of the X server, the
// accessibility bus, and the warm capture on a microphone of the private sound server that
// speaks when told; the loopback speech service and API stand in for the outside services,
// and the GTK text target for the application written into.
//
// Shared by the desktop tests and the dictation benchmark. One thread builds and uses it;
// the orchestrators run on the io_context of run_awaitable.
namespace parlavo::pipeline::test {

// How the text gets into the target: through accessibility when it can reach the focused
// field (the usual case), or by paste, as for an application whose fields it can read but
// not edit.
enum class Insertion { Accessibility, Paste };

class DesktopPipeline {
public:
    // Why this environment cannot hold a desktop dictation; none when it can.
    static std::optional<std::string> missing_environment();

    // The real parts and the loopback services, with the harness's durations `timings`.
    static Result<std::unique_ptr<DesktopPipeline>> create(Insertion insertion, Timings timings,
                                                           transcription::Timings speech_timings);
    ~DesktopPipeline();
    DesktopPipeline(DesktopPipeline const&) = delete;
    DesktopPipeline& operator=(DesktopPipeline const&) = delete;

    // Starts the text target and waits until the window manager has it in front and its
    // focused field can be read through accessibility, as a user's editor would be.
    Result<void> open_target(testing::TextTargetProcess::Options const& options);
    testing::TextTargetProcess& target() { return *m_target; }
    // Waits until the target's entry holds `text`.
    Result<void> wait_for_entry(std::string const& text, std::chrono::milliseconds limit = std::chrono::seconds(5));

    // Speaks for `length`, then waits until the silence after it has reached the capture:
    // the user has finished the sentence and is about to let go of the key.
    asio::awaitable<void> speak(std::chrono::milliseconds length);

    // Settings of a signed-in user with correction on and both feedback settings off.
    settings::AppSettings corrected_settings() const;

    testing::FakeSpeechService speech;
    testing::FakeApiServer api;

private:
    DesktopPipeline() = default;

    platform::linux::X11DesktopGeometry m_geometry;
    platform::linux::X11ForegroundWindows m_foreground;
    platform::linux::X11Keyboard m_keyboard;
    std::unique_ptr<platform::linux::X11Clipboard> m_clipboard;
    std::shared_ptr<platform::Accessibility> m_accessibility;
    platform::linux::PulseEndpointVolumeHost m_volume;
    std::unique_ptr<testing::VoiceMicrophone> m_voice;
    std::unique_ptr<testing::TextTargetProcess> m_target;

public:
    // Last: its orchestrators and injector use the parts above.
    std::unique_ptr<PipelineHarness> harness;
};

}
