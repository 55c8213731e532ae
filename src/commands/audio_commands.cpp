/*
 * Answers the page's questions about microphones and input permissions. Listing devices and
 * restarting the capture are tasks that move their work to the blocking pool and resume with its
 * result; the other commands answer directly from the audio host, the shared capture or fixed
 * values. The capture is the one the pipeline uses, so a restart is refused while a dictation is
 * under way.
 */
#include <fmt/format.h>

#include "analytics/system_info.h"
#include "audio/input_devices.h"
#include "audio/microphone_probe.h"
#include "audio/warm_capture.h"
#include "commands/command_bodies.h"
#include "commands/command_context.h"
#include "commands/command_support.h"
#include "core/recording_guard.h"
#include "devlog/log.h"
#include "pipeline/orchestrator.h"
#include "platform/system_handler.h"
#include "runtime/run_blocking.h"

namespace parlavo::commands {

namespace {

bool has_default_input(platform::AudioHost& host) { return host.default_input_device().has_value(); }

// Restarting the microphone under a running dictation would cut its audio off.
bool dictation_running(CommandContext const& context)
{
    // Needs a pipeline: reinit_audio names one in the command table, so the reader refuses the
    // call earlier when there is none.
    return core::dictation_in_progress() || context.pipeline->state() != pipeline::PipelineState::Idle;
}

// Opens the capture anew to prove that the microphone works, then shuts it down so that the device
// is not held between dictations. A failed reinit is logged and returned, and shutdown is not
// called; the result of shutdown itself is ignored.
Result<void> verify_microphone(audio::WarmAudioCapture& capture)
{
    auto restarted = capture.reinit();
    if (!restarted.has_value()) {
        PLOG_WARN(log_target, "Audio reinit failed: {}", restarted.error());
        return restarted;
    }
    PLOG_INFO(log_target, "Audio verified, releasing mic");
    (void)capture.shutdown();
    return {};
}

}

Task list_audio_devices(CommandContext& context, Arguments)
{
    // The worker returns the list as JSON text, which is parsed again after the task has resumed.
    auto devices = co_await runtime::run_blocking(context.blocking, [&host = context.audio_host] {
        return audio::to_json_value(audio::list_input_devices(host)).dump();
    });
    co_return json_value_of(devices);
}

Task reinit_audio(CommandContext& context, Arguments)
{
    if (dictation_running(context))
        co_return make_error(AppError::audio("The microphone cannot be restarted while a dictation is running"));
    if (!context.capture)
        co_return make_error(AppError::audio("No microphone capture"));
    // The lambda holds its own shared pointer, so the capture lives until the blocking work has
    // ended.
    auto verified = co_await runtime::run_blocking(context.blocking,
                                                   [capture = context.capture] { return verify_microphone(*capture); });
    CO_RETURN_IF_ERROR(std::move(verified));
    co_return nlohmann::json(true);
}

// Serves both is_audio_ready and check_microphone_permission: the answer tells whether a default
// input device exists, not whether the capture is open.
CommandResult audio_device_present(CommandContext& context, Arguments const&)
{
    return nlohmann::json(has_default_input(context.audio_host));
}

CommandResult get_audio_level(CommandContext& context, Arguments const&)
{
    // The level is read only from an initialized capture; a missing or closed one gives 0.0, so
    // the page gets a number and no error.
    auto const level = context.capture && context.capture->is_initialized() ? context.capture->rms() : 0.0f;
    return nlohmann::json(level);
}

// The microphone entry means that a default input device exists; the accessibility and input
// monitoring entries are constants here.
CommandResult get_permission_status(CommandContext& context, Arguments const&)
{
    return nlohmann::json{
        {"microphone", has_default_input(context.audio_host)},
        {"accessibility", true},
        {"input_monitoring", true},
        {"platform", analytics::platform_name()},
    };
}

CommandResult request_microphone_permission(CommandContext& context, Arguments const&)
{
    // The hold time is the context's, 200 ms unless the assembly sets another.
    return nlohmann::json(audio::request_microphone_access(context.audio_host, context.microphone_probe_hold));
}

CommandResult open_microphone_settings(CommandContext& context, Arguments const&)
{
    // ms-settings is the Windows scheme for pages of its Settings app, so the system handler opens
    // the privacy page directly.
    auto opened = context.system_handler.open_with_system_handler("ms-settings:privacy-microphone");
    if (!opened.has_value()) {
        // This command's rejection is its plain text, without an error kind in front.
        return make_error(core::IoError::custom(fmt::format("Failed to open Microphone settings: {}", opened.error())));
    }
    return nlohmann::json(nullptr);
}

}
