#pragma once

#include <functional>
#include <memory>
#include <string>

#include <boost/asio/thread_pool.hpp>

#include "network/network_monitor.h"
#include "pipeline/timings.h"
#include "runtime/awaitable.h"
#include "runtime/clock.h"
#include "settings/app_settings.h"
#include "transcription/speech_links.h"
#include "usage/session_report.h"

namespace parlavo::core {
class AppHandle;
class EventSink;
class WindowLookup;
}

namespace parlavo::platform {
class Accessibility;
class Clipboard;
class AudioOutput;
class DesktopGeometry;
class EndpointVolumeHost;
}

namespace parlavo::audio {
class MediaControl;
class WarmAudioCapture;
}

namespace parlavo::auth {
class CredentialManager;
}

namespace parlavo::injection {
class ActiveApp;
class Injector;
class InjectorThread;
}

// Everything a dictation reaches outside the pipeline: the program's windows, the desktop,
// the microphone and speakers, the account's speech credential, the speech service, the
// injection of the text. Start-up builds one and hands it to the orchestrator; every
// referenced object outlives the orchestrator. Tests fill it with fakes and loopback
// services.
namespace parlavo::pipeline {

struct PipelineLinks {
    core::AppHandle const& app;
    core::EventSink& events;
    core::WindowLookup& windows;
    platform::DesktopGeometry& geometry;
    std::shared_ptr<audio::WarmAudioCapture> capture;
    std::shared_ptr<audio::MediaControl> media;
    platform::EndpointVolumeHost& volume;
    std::shared_ptr<platform::AudioOutput> chimes;
    network::NetworkMonitor network;
    auth::CredentialManager& credentials;
    // The runtime's executor, where every task of a dictation runs, with the speech
    // service's address and durations.
    transcription::SpeechLinks speech;
    runtime::Clock& clock;
    boost::asio::thread_pool::executor_type blocking;
    // Where requests go when the settings name no proxy of their own: the built-in API
    // base URL in the program, a loopback server in tests.
    std::string default_api_base;
    usage::ReportOptions usage;
    // The microphone permission probe: opens a stream briefly; true when access is granted.
    // Blocking.
    std::function<bool()> request_microphone_access;
    // The stored settings with the signed-in session's token and account mode, for a stop
    // that nobody's key release asked for.
    std::function<runtime::asio::awaitable<settings::AppSettings>()> current_settings;
    std::shared_ptr<platform::Accessibility> accessibility;
    platform::Clipboard& clipboard;
    injection::ActiveApp& active_app;
    injection::InjectorThread& injector_thread;
    injection::Injector& injector;
    Timings timings = {};
};

}
