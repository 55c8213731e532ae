#include <optional>

#include "auth/manager.h"
#include "commands/command_bodies.h"
#include "commands/command_context.h"
#include "commands/command_support.h"
#include "commands/follow_up_tasks.h"
#include "commands/settings_sequencer.h"
#include "config/sync.h"
#include "devlog/log.h"
#include "pipeline/orchestrator.h"
#include "runtime/run_blocking.h"
#include "settings/load_settings.h"
#include "settings/settings_record.h"

namespace parlavo::commands {

namespace {

constexpr std::string_view sync_log_target = "parlavo_lib::config::sync";
constexpr std::string_view status_failure = "Failed to fetch remote settings: status ";

// The server's settings when they are a non-empty object. An error status is worth a
// warning; no answer at all or an unreadable one is not (offline is ordinary).
std::optional<nlohmann::json> usable_remote_settings(Result<backend::SettingsResponse> const& fetched)
{
    if (!fetched.has_value()) {
        if (fetched.error().message().starts_with(status_failure))
            PLOG_WARN(sync_log_target, "{}", fetched.error().message());
        return std::nullopt;
    }
    auto const& remote = fetched->settings;
    if (!remote.is_object() || remote.empty())
        return std::nullopt;
    return remote;
}

// The server's keys that are still worth taking: those the stored record has not changed
// since the pull read it. A save that landed while the request was on its way is newer
// than the server's copy, which cannot know it yet.
nlohmann::json remote_without_newer_changes(nlohmann::json remote, settings::AppSettings const& read,
                                            settings::AppSettings const& stored)
{
    auto const before = config::build_settings_payload(read);
    auto const now = config::build_settings_payload(stored);
    for (auto const& [key, value] : now.items()) {
        if (before.value(key, nlohmann::json()) != value)
            remote.erase(key);
    }
    return remote;
}

// Merges into the record stored now, not the one read before the request, so that a save
// that landed meanwhile keeps its local-only keys and the synchronised keys it changed.
Result<settings::AppSettings> store_merged(core::AppHandle const& app, settings::AppSettings const& read,
                                           nlohmann::json const& remote)
{
    return settings::SettingsRecord(app).modify([&](settings::SettingsFile& file) -> Result<settings::AppSettings> {
        auto stored = settings::load_settings(file);
        auto merged = config::apply_remote_settings(stored, remote_without_newer_changes(remote, read, stored));
        RETURN_IF_ERROR(file.store_record(merged, settings::FileTokens::Keep));
        return merged;
    });
}

}

Task sync_settings(CommandContext& context, Arguments)
{
    auto local = co_await load_settings_async(context);
    if (!co_await context.auth->is_authenticated())
        co_return settings_reply(std::move(local));
    auto const base = api_base(context, local);
    auto const token = co_await context.auth->access_token();

    // The server's copy is older than an upload still on its way.
    co_await context.settings_sequencer.pushes_settled();
    auto const fetched = co_await config::fetch_remote_settings(base, token, context.backend_request_timeout);
    auto const remote = usable_remote_settings(fetched);
    if (!remote.has_value()) {
        spawn_settings_push(context, base, token, local);
        co_return settings_reply(std::move(local));
    }

    auto stored = co_await runtime::run_blocking(
        context.blocking, [&app = context.app, &local, remote = *remote] { return store_merged(app, local, remote); });
    CO_ASSIGN_OR_RETURN(auto merged, std::move(stored));
    co_await context.pipeline->invalidate_and_rewarm(merged);
    co_return settings_reply(std::move(merged));
}

}
