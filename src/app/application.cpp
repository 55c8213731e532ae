/*
 * Builds the program's long-lived objects, connects them and takes them down again. create makes
 * the parts and the dictation pipeline. setup then adds sign-in, tray, hotkey, commands, windows
 * and background tasks, in an order where a step finds the objects it refers to. deliver_launch
 * passes URLs on through the link event that setup listens for, and shutdown stops the hotkeys,
 * the runtime and the capture. The objects live in one heap-allocated Parts and refer to one
 * another, so its address must stay fixed and the tasks must end before it is destroyed.
 */
#include "app/application.h"

#include <atomic>

#include <boost/asio/thread_pool.hpp>
#include <nlohmann/json.hpp>

#include "analytics/account_analytics_adapter.h"
#include "analytics/analytics.h"
#include "analytics/init.h"
#include "app/deep_link.h"
#include "app/overlay_window.h"
#include "analytics/system_info.h"
#include "audio/media_control.h"
#include "audio/microphone_probe.h"
#include "audio/warm_capture.h"
#include "auth/background_refresh.h"
#include "auth/callback_gate.h"
#include "auth/credentials.h"
#include "auth/manager.h"
#include "commands/command_context.h"
#include "commands/dispatcher.h"
#include "commands/settings_sequencer.h"
#include "core/app_handle.h"
#include "core/atomic_file.h"
#include "devlog/log.h"
#include "hotkey/hotkey.h"
#include "injection/active_app.h"
#include "injection/injector.h"
#include "injection/injector_thread.h"
#include "network/network_monitor.h"
#include "pipeline/orchestrator.h"
#include "platform/global_shortcuts.h"
#include "platform/launch_at_login.h"
#include "runtime/runtime.h"
#include "runtime/sleep.h"
#include "runtime/spawn.h"
#include "settings/load_settings.h"
#include "shell/application_context.h"
#include "shell/shell.h"
#include "shell/tray_facility.h"
#include "tray/tray.h"
#include "updater/updater_facility.h"

namespace parlavo::app {

namespace {
constexpr std::string_view application_log_target = "parlavo_lib";
constexpr std::string_view main_window = "main";
}

// Members in the order they are built; the destructor runs in reverse, after shutdown().
struct Application::Parts {
    // The initialisers read the members `options` and `platform`, because the parameters have been
    // moved from by then. This depends on both being declared ahead of the members that use them.
    Parts(PlatformParts platform_parts, shell::Shell& the_shell, shell::TrayFacility& the_trays,
          ApplicationOptions the_options)
        : options(std::move(the_options))
        , platform(std::move(platform_parts))
        , shell(the_shell)
        , trays(the_trays)
        , app(options.data_dir, platform.token_store)
        , capture(std::make_shared<audio::WarmAudioCapture>(platform.microphone))
        , media(std::make_shared<audio::MediaControl>(platform.media_players))
        , credentials(options.timings.auth)
        , active_app(*platform.foreground)
        , injector(*platform.clipboard, *platform.keyboard, *platform.accessibility, active_app,
                   options.timings.injection)
        , callback_gate(runtime::real_clock(), options.timings.auth.auth_callback_pending_window)
    {
    }

    ApplicationOptions options;
    PlatformParts platform;
    shell::Shell& shell;
    shell::TrayFacility& trays;
    // Declared ahead of objects its tasks use, so it is destroyed after them. The tasks must
    // therefore be ended by shutdown(), not left to this member's destructor.
    runtime::Runtime runtime;
    core::AppHandle app;
    std::shared_ptr<audio::WarmAudioCapture> capture;
    std::shared_ptr<audio::MediaControl> media;
    auth::CredentialManager credentials;
    network::NetworkMonitor network;
    injection::ActiveApp active_app;
    injection::Injector injector;
    injection::InjectorThread injector_thread;
    // Null until create fills it; `auth` and `hotkey` below stay null until setup does.
    std::unique_ptr<pipeline::PipelineOrchestrator> pipeline;
    auth::CallbackGate callback_gate;
    analytics::AccountAnalyticsAdapter account_analytics;
    std::unique_ptr<auth::AuthManager> auth;
    std::unique_ptr<hotkey::HotkeyController> hotkey;
    commands::SettingsSequencer settings_sequencer;
    // Filled once every object a command reaches exists (during setup); before that no page
    // runs, and a call would find no command.
    std::optional<commands::CommandContext> command_context;
    // Set by the page's event and read by a runtime task, possibly on different threads, hence
    // atomic.
    std::atomic<bool> frontend_ready{false};
    bool set_up = false;
    // Makes a second shutdown() do nothing, since the destructor calls it again after an explicit
    // call.
    bool shut_down = false;

    tray::TrayLinks tray_links() { return {trays, shell}; }

    // Called from create, while `auth` is still null. The links refer to members of this object
    // and must not be used after it is gone.
    pipeline::PipelineLinks pipeline_links()
    {
        auto speech = transcription::SpeechLinks{.executor = runtime.executor(),
                                                 .clock = runtime::real_clock(),
                                                 .timings = options.timings.transcription,
                                                 .service_url = options.endpoints.speech_service,
                                                 .connect_options = {}};
        return pipeline::PipelineLinks{
            .app = app,
            .events = shell,
            .windows = shell,
            .geometry = *platform.geometry,
            .capture = capture,
            .media = media,
            .volume = *platform.volume,
            .chimes = platform.chimes,
            .network = network,
            .credentials = credentials,
            .speech = std::move(speech),
            .clock = runtime::real_clock(),
            .blocking = runtime.blocking_executor(),
            .default_api_base = options.endpoints.api_base,
            .usage = usage::ReportOptions::from(options.timings.usage),
            .request_microphone_access = [host =
                                              platform.microphone] { return audio::request_microphone_access(*host); },
            .current_settings = [this]() -> runtime::asio::awaitable<settings::AppSettings> {
                // `auth` is looked up when the pipeline asks, not when the links are built,
                // because AuthManager itself needs the finished pipeline. A call before setup has
                // made `auth` would dereference null. The coroutine reads `this` from the lambda
                // object, which must therefore live until the coroutine ends.
                co_return co_await auth->settings_with_tokens();
            },
            .accessibility = platform.accessibility,
            .clipboard = *platform.clipboard,
            .active_app = active_app,
            .injector_thread = injector_thread,
            .injector = injector,
            .timings = options.timings.pipeline,
        };
    }

    void fill_command_context()
    {
        // `auth`, `pipeline` and `hotkey` must be set by now: the first two are copied as raw
        // pointers, so a null taken here would stay null, and `hotkey` is dereferenced.
        command_context.emplace(commands::CommandContext{
            .app = app,
            .shell = shell,
            .runtime = runtime.executor(),
            .blocking = runtime.blocking_executor(),
            .auth = auth.get(),
            .credentials = &credentials,
            .pipeline = pipeline.get(),
            .network = network,
            .capture = capture,
            .audio_host = *platform.microphone,
            .tray = tray_links(),
            .hotkey = *hotkey,
            .launch_at_login = *platform.launch_at_login,
            .system_handler = *platform.system_handler,
            .settings_sequencer = settings_sequencer,
            .callback_gate = callback_gate,
            .hosted_auth = options.endpoints.hosted_auth,
            .auth_timings = options.timings.auth,
            .clock = runtime::real_clock(),
            .default_api_base = options.endpoints.api_base,
            .analytics = commands::AnalyticsHooks::process_wide(),
            .preferred_ui_language = [] { return analytics::preferred_ui_language(); },
        });
    }

    // The main window appears when its page says it is ready, or after the limit all the same.
    runtime::asio::awaitable<void> show_main_window_unless_ready()
    {
        co_await runtime::sleep(options.timings.frontend_ready_limit);
        // A page that reported in time has already had its window shown by the event listener.
        if (frontend_ready.load())
            co_return;
        PLOG_WARN(application_log_target, "The main page did not report ready within {} ms; showing the main window",
                  options.timings.frontend_ready_limit.count());
        // This coroutine runs on the runtime, so the window call is handed to the UI thread. The
        // lambda captures the shell itself, so a queued call does not depend on Parts still
        // existing.
        shell.post_to_ui_thread([&the_shell = shell] { tray::show_settings_window(the_shell); });
    }

    // Dereferences `auth`, so it can be used once setup has made that object.
    auth::CallbackLinks callback_links()
    {
        return {
            *auth, auth::HostedAuth(options.endpoints.hosted_auth), callback_gate, shell, shell, runtime.executor()};
    }
};

Application::Application(std::unique_ptr<Parts> parts)
    : m(std::move(parts))
{
}

// Ends the tasks while the members they use still exist, as members are destroyed after this body.
Application::~Application() { shutdown(); }

Result<std::unique_ptr<Application>> Application::create(PlatformParts parts, shell::Shell& shell,
                                                         shell::TrayFacility& trays, ApplicationOptions options)
{
    // A save killed halfway leaves its temporary file, with the user's data in it, beside the
    // store; the stores a session never opens would keep theirs for good.
    core::remove_stale_temporaries_in(options.data_dir);
    // `options` is moved from here, which is why its data directory is read above.
    auto application = std::unique_ptr<Application>(
        new Application(std::make_unique<Parts>(std::move(parts), shell, trays, std::move(options))));
    auto& p = *application->m;
    // The links point into Parts, so they are made once Parts has its final place on the heap.
    p.pipeline = std::make_unique<pipeline::PipelineOrchestrator>(p.pipeline_links());
    return application;
}

// Runs once, after create. A tray or overlay window that cannot be built ends it early with the
// error and leaves the earlier steps in place; a failed autostart is logged and start-up goes on.
Result<void> Application::setup(shell::ApplicationContext const& context)
{
    auto& p = *m;
    updater::register_updater_facility(p.shell, context.config.updater, context.package.version, p.runtime.executor());

    // Refers to the pipeline, which create has built. The hotkey, the command context and the link
    // listener below need `auth` in turn, so it comes before them.
    p.auth =
        std::make_unique<auth::AuthManager>(p.app, auth::AuthManager::Links{.rewarmer = *p.pipeline,
                                                                            .credentials = p.credentials,
                                                                            .analytics = p.account_analytics,
                                                                            .events = p.shell,
                                                                            .blocking = p.runtime.blocking_executor(),
                                                                            .callback_gate = p.callback_gate});

    // Precedes the first load, so that the settings are read from the file as this check leaves
    // it.
    settings::check_settings_file(p.app);
    auto const stored = settings::load_settings(p.app);
    RETURN_IF_ERROR(tray::build_tray(p.tray_links(), stored.app_language));
    // The visibility rule of a settings save, applied at start too: with both the bar and the
    // dock icon off the tray stays, or nothing would bring the window back.
    tray::apply_tray_visibility(p.tray_links(), settings::load_settings(p.app).system_settings);

    p.capture->set_raw_mode(true);

    // With the setting off nothing happens here: this step enables autostart but does not disable
    // it.
    if (settings::load_settings(p.app).system_settings.launch_at_login) {
        if (auto enabled = p.platform.launch_at_login->enable_launch_at_login(); !enabled.has_value())
            PLOG_ERROR(application_log_target, "Failed to enable autostart on startup: {}",
                       enabled.error().to_string());
    }

    // Dereferences `auth` and `pipeline`, so both must exist. The UI-thread function captures the
    // shell rather than Parts.
    p.hotkey = std::make_unique<hotkey::HotkeyController>(hotkey::HotkeyLinks{
        .app = p.app,
        .shortcuts = *p.platform.shortcuts,
        .active_app = p.active_app,
        .auth = *p.auth,
        .credentials = p.credentials,
        .pipeline = *p.pipeline,
        .blocking = p.runtime.blocking_executor(),
        .post_to_ui_thread = [&shell = p.shell](std::function<void()> fn) { shell.post_to_ui_thread(std::move(fn)); },
    });
    p.hotkey->setup_hotkey();
    // Belongs between the hotkey, which it dereferences, and the handler below, which dereferences
    // the filled context.
    p.fill_command_context();
    // Until now the shell answers every command as unknown.
    p.shell.set_invoke_handler(commands::make_invoke_handler(*p.command_context));

    p.shell.listen_event("frontend-ready", [&p](std::string const&) {
        // Set before the window is shown, so that the limit task, if it wakes now, finds the page
        // ready and does not warn.
        p.frontend_ready.store(true);
        tray::show_settings_window(p.shell);
    });
    // Started after the listener is in place. If the page reports first, the task wakes at the
    // limit and ends without doing anything.
    p.runtime.spawn(p.show_main_window_unless_ready(), "frontend-ready-limit");
    if (p.shell.has_window(main_window)) {
        // Closing the main window hides it and cancels the close, so the window still exists when
        // it is to be shown again.
        p.shell.on_close_requested(std::string(main_window), [&shell = p.shell] {
            (void)shell.window_hide(main_window);
            return shell::CloseRequest::Prevent;
        });
    }

    // The shell's error is turned into the program's own type with its message kept. Returning
    // here skips the steps below: the link listener, analytics, the network monitor and the token
    // refresh.
    if (auto created = p.shell.create_window(overlay_window_spec()); !created.has_value())
        return tl::unexpected(AppError(core::OtherError{created.error().message, {}}));

    // The links are built for each event, from members that exist by now. deliver_launch emits
    // under this same name, with a JSON array of URLs.
    p.shell.listen_event("deep-link://new-url",
                         [this](std::string const& payload) { handle_deep_link(m->callback_links(), payload); });

    // Blocks while it reads the settings and the system. It must precede the track call below,
    // which needs the installed tracker.
    analytics::init(p.app, p.runtime.executor(), runtime::real_clock(), p.options.timings.analytics,
                    p.options.endpoints.analytics);
    PLOG_INFO(application_log_target, "Parlavo started");
    analytics::track("app_launched", nlohmann::json::object());

    // The monitor and the token refresh below are given references into Parts, which is one reason
    // shutdown ends the runtime before Parts is destroyed.
    p.runtime.spawn(network::run_network_monitor(
                        p.shell, p.network,
                        network::MonitorOptions{.health_url = p.options.endpoints.health,
                                                .check_interval = p.options.timings.network.network_check_interval,
                                                .check_timeout = p.options.timings.network.network_check_timeout,
                                                .clock = &runtime::real_clock()}),
                    "network-monitor");
    p.shell.listen_event("network-reconnected", [this](std::string const&) {
        // The listener hands the work to the runtime and returns without waiting for it. `hotkey`
        // is dereferenced when the event arrives, and it was set earlier in setup.
        m->runtime.spawn(m->hotkey->rewarm_after_reconnect(), "rewarm-after-reconnect");
    });
    p.runtime.spawn(auth::run_background_token_refresh(
                        auth::BackgroundRefreshLinks{.auth = *p.auth,
                                                     .hosted_auth = auth::HostedAuth(p.options.endpoints.hosted_auth),
                                                     .events = p.shell,
                                                     .clock = runtime::real_clock(),
                                                     .timings = p.options.timings.auth}),
                    "token-refresh");
    p.set_up = true;
    return {};
}

// Called after setup, which registers the listener for this event; URLs emitted before that would
// not reach it.
void Application::deliver_launch(std::vector<std::string> urls)
{
    // A launch without URLs is treated as a request to see the program, so the settings window is
    // shown.
    if (urls.empty()) {
        tray::show_settings_window(m->shell);
        return;
    }
    (void)m->shell.emit_event("deep-link://new-url", nlohmann::json(std::move(urls)));
}

void Application::shutdown()
{
    // The flag is a plain bool, so two threads must not call this at the same time.
    if (!m || m->shut_down)
        return;
    auto& p = *m;
    // Marked before the steps below, so a nested call made while they run returns at once.
    p.shut_down = true;
    // No new dictation: the hotkey goes first.
    if (p.platform.shortcuts)
        (void)p.platform.shortcuts->unregister_all_shortcuts();
    // Every task of the runtime ends with it: dictation tasks, command bodies, background
    // loops; blocking work already running is waited for.
    p.runtime.shutdown();
    // Follows the runtime's end, because dictation tasks share the capture and could still be
    // using it until then.
    p.capture->shutdown();
}

}
