#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/thread_pool.hpp>
#include <nlohmann/json.hpp>

#include "auth/hosted_auth.h"
#include "auth/timings.h"
#include "network/network_monitor.h"
#include "tray/tray.h"

namespace parlavo::core {
class AppHandle;
}
namespace parlavo::shell {
class Shell;
}
namespace parlavo::auth {
class AuthManager;
class CallbackGate;
class CredentialManager;
}
namespace parlavo::pipeline {
class PipelineOrchestrator;
}
namespace parlavo::audio {
class WarmAudioCapture;
}
namespace parlavo::hotkey {
class HotkeyController;
}
namespace parlavo::platform {
class AudioHost;
class LaunchAtLogin;
class SystemHandler;
}
namespace parlavo::runtime {
class Clock;
}

// The long-lived objects the commands of the web interface reach. The program's assembly
// fills one after it has built the objects, installs the dispatcher with it and keeps it
// until the shell has stopped; every referenced object outlives it.
//
// The four managed objects (account session, speech credential, pipeline, network flag)
// are optional on purpose: a command that names one that is missing is refused with the
// bridge's own text instead of running.
namespace parlavo::commands {

class SettingsSequencer;

// The analytics calls the commands make, replaceable so that tests can see them.
struct AnalyticsHooks {
    std::function<void(std::string event_name, nlohmann::json properties)> track;
    std::function<void(std::string auth_mode, bool llm_correction_enabled)> set_account_properties;

    // The process-wide analytics of analytics/analytics.h.
    static AnalyticsHooks process_wide();
};

struct CommandContext {
    core::AppHandle const& app;
    shell::Shell& shell;
    // The runtime's executor: task commands and follow-up tasks run there.
    boost::asio::any_io_executor runtime;
    // Blocking work: store files, the microphone.
    boost::asio::thread_pool::executor_type blocking;

    auth::AuthManager* auth = nullptr;
    auth::CredentialManager* credentials = nullptr;
    pipeline::PipelineOrchestrator* pipeline = nullptr;
    std::optional<network::NetworkMonitor> network;

    // The pipeline's microphone capture (the same object the orchestrator holds).
    std::shared_ptr<audio::WarmAudioCapture> capture;
    platform::AudioHost& audio_host;
    tray::TrayLinks tray;
    hotkey::HotkeyController& hotkey;
    platform::LaunchAtLogin& launch_at_login;
    platform::SystemHandler& system_handler;
    SettingsSequencer& settings_sequencer;

    // Armed right before the user is sent to the browser or a link e-mail is requested, so
    // that the callback coming back is admitted.
    auth::CallbackGate& callback_gate;
    auth::HostedAuthEndpoint hosted_auth;
    auth::Timings auth_timings;
    runtime::Clock& clock;
    // Where requests go when the settings name no proxy of their own: the built-in API base
    // URL in the program, a loopback server in tests.
    std::string default_api_base;
    // Time limit of each request to the maker's API made by a command.
    std::chrono::milliseconds backend_request_timeout = std::chrono::seconds(10);
    // How long the microphone probe holds the stream open.
    std::chrono::milliseconds microphone_probe_hold = std::chrono::milliseconds(200);

    AnalyticsHooks analytics;
    // The user's interface language as the system names it; none when it names none.
    std::function<std::optional<std::string>()> preferred_ui_language;
};

}
