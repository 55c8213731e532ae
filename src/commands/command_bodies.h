/*
 * Gives command_table.cpp the functions it puts into its rows, while the dispatcher reaches them
 * only through those rows. A task body takes its Arguments by value, because the coroutine may
 * still need them after the call that started it has returned. A direct body takes a const
 * reference, because it finishes before the dispatcher does. A body may count on the objects and
 * page arguments its own row names, so a change to what it reads needs the same change in the
 * table.
 */
#pragma once

#include "commands/command_table.h"

// The bodies of the command table, grouped by the file that holds them. Task bodies run on
// the runtime thread; direct bodies on the shell's UI thread.
namespace parlavo::commands {

using Task = runtime::asio::awaitable<CommandResult>;

// settings_commands.cpp, settings_pull.cpp
Task get_settings(CommandContext& context, Arguments arguments);
// The page's record is in arguments.settings(); the row also requires the pipeline, the credential
// manager and the account manager.
Task save_settings(CommandContext& context, Arguments arguments);
// Requires the same program objects as save_settings but declares no page argument.
Task sync_settings(CommandContext& context, Arguments arguments);

// history_commands.cpp
Task get_history(CommandContext& context, Arguments arguments);
Task clear_history(CommandContext& context, Arguments arguments);

// account_commands.cpp, sign_up_commands.cpp
Task get_auth_state(CommandContext& context, Arguments arguments);
Task sign_in_with_email(CommandContext& context, Arguments arguments);
// Body of two commands, sign_in and sign_in_with_google.
Task open_google_sign_in(CommandContext& context, Arguments arguments);
Task sign_in_with_google_poll(CommandContext& context, Arguments arguments);
Task sign_out(CommandContext& context, Arguments arguments);
Task sign_up_with_email(CommandContext& context, Arguments arguments);
// Its row names no account manager, so the reader lets it run without one.
Task reset_password(CommandContext& context, Arguments arguments);

// session_validation.cpp
Task validate_session(CommandContext& context, Arguments arguments);

// profile_commands.cpp
Task get_profile(CommandContext& context, Arguments arguments);
// The page must send both firstName and lastName as strings; empty ones pass the reader.
Task update_profile(CommandContext& context, Arguments arguments);
Task send_support_message(CommandContext& context, Arguments arguments);
Task get_usage(CommandContext& context, Arguments arguments);

// audio_commands.cpp
Task list_audio_devices(CommandContext& context, Arguments arguments);
Task reinit_audio(CommandContext& context, Arguments arguments);
CommandResult audio_device_present(CommandContext& context, Arguments const& arguments);
CommandResult get_audio_level(CommandContext& context, Arguments const& arguments);
CommandResult get_permission_status(CommandContext& context, Arguments const& arguments);
CommandResult request_microphone_permission(CommandContext& context, Arguments const& arguments);
CommandResult open_microphone_settings(CommandContext& context, Arguments const& arguments);

// status_commands.cpp
Task get_pipeline_state(CommandContext& context, Arguments arguments);
Task get_style_categories(CommandContext& context, Arguments arguments);
Task check_accessibility(CommandContext& context, Arguments arguments);
Task open_accessibility_settings(CommandContext& context, Arguments arguments);
// The properties key must be present, though its value may be null.
CommandResult track_event(CommandContext& context, Arguments const& arguments);
CommandResult log_from_frontend(CommandContext& context, Arguments const& arguments);
CommandResult get_platform(CommandContext& context, Arguments const& arguments);
CommandResult get_system_locale(CommandContext& context, Arguments const& arguments);
// A result it returns is dropped by the dispatcher; an exception is still answered with a
// rejection.
CommandResult restart_app(CommandContext& context, Arguments const& arguments);
// The reader refuses the call when the context holds no monitor, so the optional is filled here.
CommandResult get_network_status(CommandContext& context, Arguments const& arguments);
CommandResult answer_true(CommandContext& context, Arguments const& arguments);
CommandResult answer_null(CommandContext& context, Arguments const& arguments);

}
