/*
 * Drives the process from start to exit code. The single-instance claim comes before the desktop
 * is touched, because a second launch ends there. Context, platform parts, shell, tray, data
 * folder and application follow in that order, and a failure in one of them ends the process
 * through `fatal`. Launch links reach the application only as tasks posted to the UI thread. After
 * the event loop the relay is detached, the application shut down and destroyed, and the instance
 * claim released.
 */
#include "app/run.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <span>
#include <unistd.h>

#include <glib-unix.h>

#include "app/application.h"
#include "app/launch_relay.h"
#include "core/data_dir.h"
#include "deployment/values.h"
#include "devlog/init.h"
#include "devlog/log.h"
#include "platform/deep_link_url.h"
#include "platform/linux/unix_single_instance.h"
#include "platform/linux/xdg_url_scheme_registration.h"
#include "shell/built_in_context.h"
#include "shell/gtk/appindicator_tray.h"
#include "shell/gtk/gtk_shell.h"

namespace parlavo::app {

namespace {

constexpr std::string_view run_log_target = "parlavo_lib";
constexpr std::size_t context_stack_size = 8 * 1024 * 1024;

// `_Exit` runs no destructors and no atexit handlers, so nothing built so far is torn down, and
// stderr is flushed by hand first.
[[noreturn]] void fatal(std::string const& message, int code = 1)
{
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::_Exit(code);
}

// The built-in context is built on a thread of its own with a large stack, as the shell's
// own build expects, and joined at once.
shell::ApplicationContext build_context_on_large_stack()
{
    struct Job {
        std::optional<shell::ApplicationContext> context;
        bool failed = false;
    } job;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, context_stack_size);
    pthread_t thread;
    auto const body = [](void* argument) -> void* {
        auto& running = *static_cast<Job*>(argument);
        // An exception leaving a thread's start function would terminate the process without a
        // message, so it becomes a flag for the joining thread to read.
        try {
            running.context = shell::build_application_context();
        } catch (std::exception const&) {
            running.failed = true;
        }
        return nullptr;
    };
    // `job` lives on this function's stack; the thread may use it because the join below comes
    // before any return.
    int const created = pthread_create(&thread, &attributes, body, &job);
    pthread_attr_destroy(&attributes);
    if (created != 0)
        fatal("unable to create thread with 8MiB stack");
    // The join also makes the thread's writes to `job` visible here, so the fields need no lock.
    pthread_join(thread, nullptr);
    if (job.failed || !job.context)
        fatal("the generated application context failed during creation", 101);
    return std::move(*job.context);
}

void register_url_scheme()
{
    auto registration = platform::linux::XdgUrlSchemeRegistration::create();
    // Creation and registration end in one result, so a failure of either gives the same warning
    // and start-up goes on.
    auto registered = registration.has_value() ? (*registration)->register_url_scheme()
                                               : Result<void>(tl::unexpected(registration.error()));
    if (!registered.has_value())
        PLOG_WARN(run_log_target, "Could not register the parlavo: link handler: {}", registered.error().to_string());
}

// GLib calls this from the main loop, not in signal context, so ordinary calls into the shell are
// allowed. Returning G_SOURCE_CONTINUE keeps the handler installed for a further signal.
gboolean on_terminate(gpointer shell)
{
    static_cast<shell::Shell*>(shell)->exit_app(0);
    return G_SOURCE_CONTINUE;
}

}

int run(int argc, char** argv)
{
    devlog::init();

    auto const launch_urls =
        platform::deep_link_urls_from_args(std::span<char const* const>(argv, static_cast<std::size_t>(argc)));
    // Declared before `instance` and so destroyed after it: the callback given to `claim` holds a
    // reference to the relay.
    LaunchRelay relay;
    auto instance = platform::linux::UnixSingleInstance::create();
    if (instance.has_value()) {
        auto role = (*instance)->claim(launch_urls,
                                       [&relay](std::vector<std::string> urls) { relay.deliver(std::move(urls)); });
        // The running process has taken the links, and nothing has been built here yet, so a plain
        // return is enough.
        if (role.has_value() && *role == platform::LaunchRole::HandedOver)
            return 0;
        if (!role.has_value())
            PLOG_WARN(run_log_target, "Running without the single-instance check: {}", role.error().to_string());
    } else {
        PLOG_WARN(run_log_target, "Running without the single-instance check: {}", instance.error().to_string());
    }
    register_url_scheme();

    auto context = build_context_on_large_stack();
    // The built-in configuration carries the product's manifest; the executable's own
    // deployment values decide, so that the end-to-end program asks its loopback one.
    context.config.updater.endpoints = {std::string(deployment::update_manifest_url())};
    context.config.updater.pubkey = std::string(deployment::update_public_key());
    auto parts = linux_platform_parts();
    if (!parts.has_value())
        fatal(parts.error().to_string());
    // Shares the system handler while `parts` is still whole; the record is moved into the
    // application further down.
    auto shell = shell::gtk::GtkShell::create(context, parts->system_handler);
    if (!shell.has_value())
        fatal("error while building the application: " + shell.error().to_string());
    auto trays = shell::gtk::AppIndicatorTray::create();
    if (!trays.has_value())
        fatal("error while building the application: " + trays.error().to_string());
    auto data_dir = core::default_data_dir();
    if (!data_dir.has_value())
        fatal("error while building the application: no data folder");

    // The endpoints depend on the auth timings, so the record starts with default timings and gets
    // its endpoints in a second step.
    ApplicationOptions options{.data_dir = *data_dir, .timings = {}, .endpoints = {}};
    options.endpoints = Endpoints::from_deployment(options.timings.auth);
    auto application = Application::create(std::move(*parts), **shell, **trays, std::move(options));
    if (!application.has_value())
        fatal("error while building the application: " + application.error().to_string());
    if (auto set_up = (*application)->setup(context); !set_up.has_value())
        fatal("error while running application: " + set_up.error().to_string());

    // Launches arrive on the single-instance thread: their links go to the UI thread.
    auto& running = **application;
    auto& ui = **shell;
    relay.attach([&running, &ui](std::vector<std::string> urls) {
        ui.post_to_ui_thread([&running, urls = std::move(urls)]() mutable { running.deliver_launch(std::move(urls)); });
    });
    if (!launch_urls.empty())
        ui.post_to_ui_thread([&running, launch_urls] { running.deliver_launch(launch_urls); });

    g_unix_signal_add(SIGTERM, on_terminate, &ui);
    g_unix_signal_add(SIGINT, on_terminate, &ui);
    int const code = ui.run();
    bool const restart = ui.restart_requested();

    // After this no launch can post another task that refers to the application, which is about to
    // be destroyed.
    relay.detach();
    (*application)->shutdown();
    // Destroyed while the shell and the trays, which it was given by reference, are still alive.
    application->reset();
    if (instance.has_value())
        instance->reset();
    // `execv` returns only on failure, so reaching `fatal` means the restart did not happen. It
    // runs no destructors either, which is why the application and the instance are released
    // above.
    if (restart) {
        ::execv("/proc/self/exe", argv);
        fatal("could not start the program again");
    }
    return code;
}

}
