#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <boost/asio/thread_pool.hpp>

#include "audio/media_control.h"
#include "audio/warm_capture.h"
#include "auth/credentials.h"
#include "core/app_handle.h"
#include "injection/active_app.h"
#include "injection/injector.h"
#include "injection/injector_thread.h"
#include "network/network_monitor.h"
#include "pipeline/links.h"
#include "pipeline/orchestrator.h"
#include "support/fake_audio_host.h"
#include "support/fake_audio_output.h"
#include "support/fake_desktop.h"
#include "support/fake_endpoint_volume.h"
#include "support/fake_media_players.h"
#include "support/manual_clock.h"
#include "support/recording_event_sink.h"
#include "support/temp_dir.h"

// One orchestrator over fakes of everything it reaches: the windows, the desktop, a
// microphone the harness feeds from a thread of its own, the speakers, the media players.
// The speech service and the API are loopback servers that the integration tests bring;
// the unit tests point at addresses nobody listens on and never get that far. The desktop
// tests hand the harness the real desktop and microphone instead (HarnessPlatform); the
// fakes are then left unused.
//
// Orchestrators run with short durations (`quick_timings`), on the io_context of
// run_awaitable, with a blocking pool of the harness: in real time, or in the virtual time of
// a test clock (run_in_virtual_time).
namespace parlavo::pipeline::test {

namespace asio = boost::asio;
using namespace std::chrono_literals;

Timings quick_timings();
transcription::Timings quick_speech_timings();

// The desktop and the microphone a harness's orchestrators and injector work on. Every
// object outlives the harness.
struct HarnessPlatform {
    platform::DesktopGeometry& geometry;
    platform::ForegroundWindows& foreground;
    platform::Keyboard& keyboard;
    platform::Clipboard& clipboard;
    std::shared_ptr<platform::Accessibility> accessibility;
    std::shared_ptr<platform::AudioHost> microphone;
    platform::EndpointVolumeHost& volume;
};

class PipelineHarness {
public:
    // Over the harness's own fakes; the injector's pauses take no time.
    PipelineHarness();
    // Over `real`, with the injector's shipped pauses, which a real target needs.
    explicit PipelineHarness(HarnessPlatform real);
    ~PipelineHarness();
    PipelineHarness(PipelineHarness const&) = delete;
    PipelineHarness& operator=(PipelineHarness const&) = delete;

    // The links of an orchestrator on the awaiting coroutine's executor.
    asio::awaitable<PipelineLinks> links();

    // The hotkey's press: the hold begun (which sets the recording guard), the application
    // in front recorded as the target, then the start.
    asio::awaitable<Result<void>> press(PipelineOrchestrator& orchestrator, settings::AppSettings settings);

    // Settings of a signed-in user with correction off and both feedback settings off.
    settings::AppSettings signed_in() const;

    // Feeds the fake microphone 10 ms buffers of `level` (full scale 1.0) until stopped.
    void start_feeding(float level = 0.05f);
    void stop_feeding();
    // The same in the time of `pace`, from the awaiting coroutine, until it is cancelled or
    // destroyed: one buffer for every 10 ms that pass on that clock.
    asio::awaitable<void> feed_in_time(runtime::Clock& pace, float level = 0.05f);

    // What the target's focused field holds: where an injection puts the text.
    std::string injected() const;

    Timings timings = quick_timings();
    transcription::Timings speech_timings = quick_speech_timings();
    std::string speech_url = "ws://127.0.0.1:9/transcribe-websocket";
    std::string api_base = "http://127.0.0.1:9";
    std::function<bool()> microphone_access = [] { return true; };
    // The orchestrators' clock; a benchmark passes one that measures the waits.
    runtime::Clock* clock = &runtime::real_clock();
    // The speech sessions' clock.
    runtime::Clock* speech_clock = &runtime::real_clock();

    testing::TempDir dir;
    core::AppHandle app;
    testing::RecordingEventSink shell{{"main", "recording-overlay"}};
    testing::FakeDesktopGeometry geometry;
    std::shared_ptr<testing::FakeAudioHost> host;
    std::shared_ptr<testing::FakeMediaPlayers> players;
    std::shared_ptr<audio::MediaControl> media;
    testing::FakeEndpointVolumeHost volume;
    std::shared_ptr<testing::FakeAudioOutput> chimes;
    network::NetworkMonitor network;
    auth::CredentialManager credentials;
    testing::FakeForegroundWindows foreground;
    std::shared_ptr<testing::FakeAccessibility> accessibility = std::make_shared<testing::FakeAccessibility>();
    testing::FakeKeyboard keyboard;
    testing::FakeClipboard clipboard;
    // What the links and the injector use: the fakes above, or the real parts.
    HarnessPlatform parts;
    std::shared_ptr<audio::WarmAudioCapture> capture;
    injection::ActiveApp active_app{parts.foreground};
    injection::Injector injector{parts.clipboard, parts.keyboard, *parts.accessibility, active_app};
    // Last: destroyed first, before the injector its jobs use.
    injection::InjectorThread injector_thread;
    asio::thread_pool blocking{2};

private:
    explicit PipelineHarness(std::optional<HarnessPlatform> real);

    std::atomic<bool> m_feeding{false};
    std::jthread m_feeder;
};

// Runs `task` to its end (at most `limit` of real time) in the virtual time of `clock`, which
// the harness's orchestrators and speech sessions should use, with the microphone fed in that
// time. The clock moves on, to the next sleeper's deadline, only once nothing is left to do:
// no handler is ready for a few milliseconds, no job runs on a blocking pool and
// `peers_working` (the loopback services) is false. So the pipeline's limits never overtake
// work still in hand, however slow a busy machine makes it.
void run_in_virtual_time(PipelineHarness& harness, testing::ManualClock& clock, std::function<bool()> peers_working,
                         asio::awaitable<void> task, std::chrono::milliseconds limit);

}
