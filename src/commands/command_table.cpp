/*
 * Builds the fixed list that decides which calls the page can make and how each one is run. The
 * helpers task, direct and direct_without_answer fill one CommandSpec per row; command_table
 * builds the list on first use, and find_command searches it for the dispatcher. The argument
 * reader then follows the row's two argument lists, and the dispatcher picks the body that matches
 * its mode. Nothing changes the list after it is built, so pointers to its rows stay valid.
 */
#include "commands/command_table.h"

#include <algorithm>

#include "commands/command_bodies.h"

namespace parlavo::commands {

namespace {

using enum ShellArgument;

// The name and the keys are kept as string views, so they must refer to text that lives as long as
// the table; the string literals used in the rows do.
CommandSpec task(std::string_view name, std::vector<ShellArgument> shell, std::vector<InterfaceArgument> arguments,
                 TaskBody body)
{
    // The values follow the field order of CommandSpec: the empty braces stand for the direct
    // body, which must not be called in this mode.
    return CommandSpec{name, std::move(shell), std::move(arguments), Mode::Task, {}, std::move(body)};
}

// Counterpart of task: here the task body is the empty one. The body runs on the UI thread, so
// slow work belongs in a task instead.
CommandSpec direct(std::string_view name, std::vector<ShellArgument> shell, std::vector<InterfaceArgument> arguments,
                   DirectBody body)
{
    return CommandSpec{name, std::move(shell), std::move(arguments), Mode::Direct, std::move(body), {}};
}

// The command that restarts the program: its call is never answered.
CommandSpec direct_without_answer(std::string_view name, std::vector<ShellArgument> shell, DirectBody body)
{
    auto spec = direct(name, std::move(shell), {}, std::move(body));
    // Only a normal result is held back by this flag; an argument error or an exception still
    // rejects the call.
    spec.answers = false;
    return spec;
}

constexpr InterfaceArgument text(std::string_view key) { return {key, ArgumentKind::Text}; }

// Each row lists the name, the program objects, the page arguments and the body. The order within
// a row matters, because the reader stops at the first failure: when save_settings is called with
// both the pipeline and the credential manager missing, the refusal names `pipeline`, which stands
// first. Two names may share one body, as sign_in and sign_in_with_google do. The names and keys
// are what the page sends, so changing one here breaks the page's calls.
std::vector<CommandSpec> build_table()
{
    return {
        task("get_settings", {AppHandle}, {}, get_settings),
        task("save_settings", {AppHandle, Pipeline, CredentialManager, AuthManager},
             {{"settings", ArgumentKind::Settings}}, save_settings),
        task("sync_settings", {AppHandle, Pipeline, CredentialManager, AuthManager}, {}, sync_settings),
        task("get_history", {AppHandle}, {}, get_history),
        task("clear_history", {AppHandle}, {}, clear_history),
        task("get_style_categories", {}, {}, get_style_categories),
        task("get_pipeline_state", {Pipeline}, {}, get_pipeline_state),
        task("get_auth_state", {AuthManager}, {}, get_auth_state),
        task("validate_session", {AppHandle, CredentialManager, AuthManager}, {}, validate_session),
        task("sign_in", {AppHandle}, {}, open_google_sign_in),
        task("sign_in_with_google", {AppHandle}, {}, open_google_sign_in),
        task("sign_in_with_google_poll", {AppHandle}, {}, sign_in_with_google_poll),
        task("sign_in_with_email", {AuthManager}, {text("email"), text("password")}, sign_in_with_email),
        task("sign_up_with_email", {AppHandle, AuthManager}, {text("email"), text("password")}, sign_up_with_email),
        task("sign_out", {AuthManager}, {}, sign_out),
        task("reset_password", {AppHandle}, {text("email")}, reset_password),
        task("get_profile", {AppHandle, AuthManager}, {}, get_profile),
        task("update_profile", {AppHandle, AuthManager}, {text("firstName"), text("lastName")}, update_profile),
        task("get_usage", {AppHandle, AuthManager}, {}, get_usage),
        task("send_support_message", {AppHandle, AuthManager}, {text("requestType"), text("message")},
             send_support_message),
        task("list_audio_devices", {}, {}, list_audio_devices),
        task("check_accessibility", {}, {}, check_accessibility),
        task("open_accessibility_settings", {}, {}, open_accessibility_settings),
        direct("track_event", {}, {text("eventName"), {"properties", ArgumentKind::AnyJson}}, track_event),
        direct("log_from_frontend", {}, {text("message")}, log_from_frontend),
        direct("get_platform", {}, {}, get_platform),
        direct("get_system_locale", {}, {}, get_system_locale),
        direct_without_answer("restart_app", {AppHandle}, restart_app),
        direct("get_network_status", {NetworkMonitor}, {}, get_network_status),
        direct("check_input_monitoring", {}, {}, answer_true),
        direct("open_input_monitoring_settings", {}, {}, answer_null),
        // Restarting the microphone joins the capture thread: it runs on the blocking pool
        // behind a task, so the UI thread never waits for it.
        task("reinit_audio", {Pipeline}, {}, reinit_audio),
        direct("is_audio_ready", {Pipeline}, {}, audio_device_present),
        direct("get_audio_level", {Pipeline}, {}, get_audio_level),
        direct("get_permission_status", {}, {}, get_permission_status),
        direct("check_microphone_permission", {}, {}, audio_device_present),
        direct("request_microphone_permission", {}, {}, request_microphone_permission),
        direct("open_microphone_settings", {}, {}, open_microphone_settings),
    };
}

}

// These keys appear in the refusal text for a missing object. They differ from the enumerator
// names, for example "authMgr" for AuthManager, and the page receives them as part of that text.
std::string_view shell_argument_key(ShellArgument argument)
{
    switch (argument) {
    case AppHandle:
        return "appHandle";
    case AuthManager:
        return "authMgr";
    case CredentialManager:
        return "credMgr";
    case Pipeline:
        return "pipeline";
    case NetworkMonitor:
        return "netMonitor";
    }
    // Reached only by a value outside the enumeration.
    return "";
}

std::vector<CommandSpec> const& command_table()
{
    // Initialized once, on the first call; the language makes this hold even when the UI thread
    // and a runtime thread arrive together.
    static std::vector<CommandSpec> const table = build_table();
    return table;
}

CommandSpec const* find_command(std::string_view name)
{
    auto const& table = command_table();
    // A linear search that returns the first match, so a second row with the same name would never
    // be reached. "sign_in" finds its row, while "Sign_In" finds none.
    auto found =
        std::find_if(table.begin(), table.end(), [name](CommandSpec const& spec) { return spec.name == name; });
    // The address points into the static list, which lets a running task keep a reference to its
    // row.
    return found == table.end() ? nullptr : &*found;
}

}
